import QtQuick
import Orlind.Design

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
            width: 220
            height: 220
            anchors.horizontalCenter: parent.horizontalCenter
        }
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: pane.text
            color: pane.colors.textOnBackground
            font: Theme.text.titleMedium
        }
    }
}
