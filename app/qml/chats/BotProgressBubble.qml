import QtQuick
import Orlind.Design

// While a bot works on an answer: its progress strip in a box as wide as the
// list allows, in the incoming bubble's colour and shadow.
Item {
    id: bubble
    objectName: "bot-progress"
    property real progress: -1
    property bool active: true
    property bool simple: false
    implicitHeight: box.height + 1
    Rectangle {  // the shadow, one down
        y: 1
        width: box.width
        height: box.height
        radius: box.radius
        color: Qt.rgba(0, 0, 0, Theme.chat.shadowAlpha)
    }
    Rectangle {
        id: box
        width: bubble.width
        height: strip.height + (bubble.simple ? 28 : 22)
        radius: 16
        color: Theme.chat.incomingBubble
        BotProgressStrip {
            id: strip
            anchors.centerIn: parent
            width: parent.width - 32
            progress: bubble.progress
            active: bubble.active
            segmentHeight: bubble.simple ? 10 : 6
        }
    }
}
