import QtQuick
import Orlind.Base
import Orlind.Secretary

// Lays the live card of a running secretary call over the screens inside it, at the
// bottom edge; between calls only the screens show.
Item {
    id: host
    objectName: "SecretaryLiveHost"
    anchors.fill: parent
    default property alias content: inner.data
    // The running call; a test may give its own.
    property var live: SecretaryState.secretaryLive
    property bool simple: AppWide.settings ? AppWide.settings.simpleMode : false
    // Room kept free at the bottom by the system.
    property real bottomInset: 0

    Item {
        id: inner
        anchors.fill: parent
    }

    Loader {
        id: slot
        active: host.live ? host.live.active : false
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 8 + host.bottomInset
        width: Math.min(560, host.width - 16)
        sourceComponent: SecretaryLiveCard {}
        onLoaded: {
            item.live = Qt.binding(() => host.live)
            item.simple = Qt.binding(() => host.simple)
        }
    }
}
