import QtQuick
import Orlind.Design

// The message list's newest end: the typing indicator, and a gap that keeps the
// newest bubble off the composer's edge.
Item {
    id: header
    property bool peerTyping: false
    property real gap: 0
    height: (header.peerTyping ? typing.height + 8 : 0) + header.gap
    Rectangle {
        id: typing
        objectName: "typing-indicator"
        visible: header.peerTyping
        // the incoming side: the start edge, mirrored right to left
        anchors.left: parent.left
        anchors.leftMargin: 12
        y: 4
        width: 56
        height: 32
        radius: 16
        color: Theme.chat.incomingBubble
        Row {
            anchors.centerIn: parent
            spacing: 5
            Repeater {
                model: 3
                Rectangle {
                    required property int index
                    width: 7
                    height: 7
                    radius: 3.5
                    color: Theme.chat.onIncoming
                    opacity: 0.35 + 0.2 * index
                }
            }
        }
    }
}
