import QtQuick
import Orlind.Design
import Orlind.Controls
import Orlind.Chats

// The message list's newest end, the first that applies: in a bot chat the
// note that its computer seems away, or while the bot works its progress
// bubble; while anyone else types the typing indicator; and a gap that keeps
// the newest bubble off the composer's edge.
Item {
    id: header
    property bool peerTyping: false
    property bool botChat: false
    property bool botOffline: false
    // The bot's reported progress, 0 to 100 (0: none reported).
    property int typingProgress: 0
    property bool motion: true
    property bool simple: false
    property real gap: 0
    readonly property bool noteShown: header.botChat && header.botOffline
    readonly property bool progressShown: !header.noteShown && header.botChat && header.peerTyping
    readonly property bool typingShown: !header.botChat && header.peerTyping
    readonly property Item shown: header.noteShown ? note : header.progressShown ? progress
                                : header.typingShown ? typing : null
    height: (header.shown ? header.shown.height + 8 : 0) + header.gap

    BotOfflineNote {
        id: note
        visible: header.noteShown
        // the incoming side, as the typing indicator
        anchors.left: parent.left
        anchors.leftMargin: 12
        y: 4
        width: header.width - 24
        height: implicitHeight
    }
    BotProgressBubble {
        id: progress
        visible: header.progressShown
        x: 12
        y: 4
        width: header.width - 24
        height: implicitHeight
        progress: header.typingProgress > 0 ? header.typingProgress / 100 : -1
        active: header.motion
        simple: header.simple
    }
    Item {
        id: typing
        objectName: "typing-indicator"
        visible: header.typingShown
        // the incoming side: the start edge, mirrored right to left
        anchors.left: parent.left
        anchors.leftMargin: 12
        y: 4
        width: dots.width + 28
        height: dots.height + 18
        Rectangle {  // the bubble's shadow
            anchors.fill: parent
            anchors.topMargin: Theme.chat.bubbleShadowOffsetY
            anchors.bottomMargin: -Theme.chat.bubbleShadowOffsetY
            radius: height / 2
            color: Design.alpha(Theme.chat.bubbleShadowColor, Math.min(1, Theme.chat.shadowAlpha * 2))
            visible: Theme.chat.shadowAlpha > 0
        }
        Rectangle {
            anchors.fill: parent
            radius: height / 2
            color: Theme.chat.incomingBubble
        }
        TypingDots {
            id: dots
            anchors.centerIn: parent
            color: Theme.chat.onIncoming
            animate: header.motion && header.typingShown
            size: 7
        }
    }
}
