import QtQuick
import Orlind.Design
import Orlind.Controls

// The right pane of the wide chats layout while no chat is open.
Item {
    id: pane
    objectName: "select-chat-pane"
    property var colors
    property string text: ""
    Column {
        anchors.centerIn: parent
        spacing: 16
        Item {
            objectName: "select-chat-illustration"
            width: art.width
            height: art.height
            anchors.horizontalCenter: parent.horizontalCenter
            EmptyChatsIllustration {
                id: art
                name: "select_chat"
                baseSize: 220
            }
        }
        Text {
            textFormat: Text.PlainText
            anchors.horizontalCenter: parent.horizontalCenter
            text: pane.text
            color: pane.colors.textOnBackground
            font: Theme.text.titleMedium
        }
    }
}
