import QtQuick
import "../screens"

// Hides everything beneath it while the app lock says locked and draws the
// lock screen over the whole window. What it hides stays alive, unchanged.
Item {
    id: host
    objectName: "AppLockHost"
    anchors.fill: parent
    default property alias content: inner.data
    readonly property bool locked: appLockProvider.locked

    Item {
        id: inner
        objectName: "app-lock-content"
        anchors.fill: parent
        visible: !host.locked
        enabled: !host.locked
        Accessible.ignored: host.locked
    }
    Loader {
        id: overlay
        objectName: "app-lock"
        anchors.fill: parent
        active: host.locked
        // Taking the focus leaves a composer or search field beneath without it.
        focus: true
        onLoaded: Qt.callLater(() => { if (overlay.item) overlay.item.forceActiveFocus() })
        sourceComponent: AppLockScreen { lock: appLockProvider }
    }
    Connections {
        target: Qt.application
        function onStateChanged() {
            if (Qt.application.state === Qt.ApplicationActive) appLockProvider.appShown()
            else if (Qt.application.state === Qt.ApplicationHidden || Qt.application.state === Qt.ApplicationSuspended
                     || Qt.application.state === Qt.ApplicationInactive) appLockProvider.appHidden()
        }
    }
}
