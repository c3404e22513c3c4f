import QtQuick
import Orlind.Design
import Orlind.Controls

// The page frame of registration, recovery and backup screens: an optional
// top bar with a back control, and a scrollable content column centred and
// no wider than `maxWidth`.
Item {
    id: frame
    default property alias content: column.data
    property bool hasBar: false
    property bool backEnabled: true
    property string backKey: "register-back"
    property string backTip: ""
    // Escape goes back too, as on the settings' pages.
    property bool escapeBack: false
    property real maxWidth: 480
    signal back()

    AppBar {
        id: bar
        visible: frame.hasBar
        height: visible ? implicitHeight : 0
        width: parent.width
        leading: [
            BackButton {
                objectName: frame.backKey
                escapes: frame.escapeBack
                enabled: frame.backEnabled
                Accessible.name: frame.backTip
                onClicked: frame.back()
            }
        ]
    }
    Flickable {
        id: flick
        anchors.top: bar.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        contentHeight: column.implicitHeight + 48
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        Column {
            id: column
            width: Math.min(frame.maxWidth, flick.width - 48)
            x: (flick.width - width) / 2
            y: 24
            spacing: 16
        }
    }
}
