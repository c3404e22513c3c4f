import QtQuick
import QtQuick.Templates as T
import Orlind.Controls

// A round arrow over a photo: a white chevron on black at 35 %, forward when
// `next`. `pressAction` is the function it runs; without one the arrow is disabled
// and drawn in transparent colours, so it disappears.
T.Button {
    id: root
    property bool next: true
    property var pressAction: null
    property string tooltip: ""
    enabled: typeof pressAction === "function"
    implicitWidth: 40
    implicitHeight: 40
    padding: 8
    Accessible.name: tooltip
    onClicked: { const action = pressAction; if (typeof action === "function") action() }

    background: Rectangle {
        radius: width / 2
        color: !root.enabled ? "transparent" : root.pressed ? "#73000000" : "#59000000"
    }
    contentItem: Item {
        Image {
            anchors.centerIn: parent
            width: 24
            height: 24
            sourceSize.width: 24; sourceSize.height: 24
            source: "image://icon/chats/icons/chevron_right?color=" + (root.enabled ? "ffffff" : "00ffffff")
            rotation: root.next ? 0 : 180
            visible: root.enabled
        }
    }
    AppToolTip {
        visible: root.hovered && root.enabled && root.tooltip.length > 0
        text: root.tooltip
    }
}
