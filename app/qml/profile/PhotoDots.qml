pragma ComponentBehavior: Bound
import QtQuick
import Orlind.Base

// A row of `count` dots, the one at `index` larger and opaque; read out as
// "<index + 1> of <count>".
Row {
    id: root
    property int count: 0
    property int index: 0
    readonly property string label: L10n
                                    ? L10n.live.format("contactPhotoOf", [root.index + 1, root.count]) : ""
    Accessible.role: Accessible.StaticText
    Accessible.name: label

    Repeater {
        model: root.count
        Item {
            id: slot
            required property int index
            readonly property bool active: index === root.index
            readonly property real side: active ? 8 : 6
            width: side + 6
            height: 10
            // The soft shadow: black at 28 %, one pixel down, spread about 3 pixels.
            Rectangle {
                anchors.horizontalCenter: parent.horizontalCenter
                y: (parent.height - height) / 2 + 1
                width: slot.side + 3
                height: width
                radius: width / 2
                color: "#24000000"
            }
            Rectangle {
                anchors.horizontalCenter: parent.horizontalCenter
                y: (parent.height - height) / 2 + 1
                width: slot.side + 1
                height: width
                radius: width / 2
                color: "#47000000"
            }
            Rectangle {
                objectName: "photo-dot-" + slot.index + (slot.active ? "-active" : "")
                anchors.centerIn: parent
                width: slot.side
                height: slot.side
                radius: slot.side / 2
                color: slot.active ? "white" : "#80FFFFFF"
            }
        }
    }
}
