import QtQuick
import Orlind.Base
import Orlind.Chats

// One message of a group's thread: the conversation's bubble, named where
// its sender changes, the reader's own on the outgoing side.
Item {
    id: root
    property var row: ({})
    property string keyPrefix: "topic-msg-"
    property string conversationTitle: ""
    property bool simple: false
    property real availableWidth: 400
    // Video notes and other moving parts stand still with animations off.
    property bool motion: !!AppWide.motionEnabled && AppWide.motionEnabled.on
    objectName: keyPrefix + (row.messageId || "")
    implicitHeight: bubble.implicitHeight + (row.firstOfRun ? (simple ? 10 : 6) : 2)
    MessageBubble {
        id: bubble
        x: 8
        y: root.row.firstOfRun ? (root.simple ? 10 : 6) : 2
        width: root.width - 16
        row: root.row
        peerName: root.conversationTitle
        simple: root.simple
        motion: root.motion
        availableWidth: root.availableWidth
        senderLabel: root.row.showSender ? (root.row.senderName || "") : ""
    }
}
