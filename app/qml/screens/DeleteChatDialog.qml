import QtQuick
import Orlind.Base
import Orlind.Design
import Orlind.Controls
import Orlind.Chats
import Orlind.Groups
import Orlind.Safety
import Orlind.Profile
import Orlind.App

// "Delete this chat?" before the chat and its draft go.
Item {
    id: deleteChatDialog
    required property string chatTitle
    signal confirmed()
    visible: false
    function open() { visible = true }
    function close() { visible = false }
    ChatScrim { onDismissed: deleteChatDialog.close() }
    Rectangle {
        objectName: "delete-chat-dialog"
        anchors.centerIn: parent
        width: Math.min(parent.width - 48, 400)
        height: deleteChatColumn.implicitHeight + 48
        radius: Theme.tokens.dialogRadius
        color: Theme.tokens.dialogBackground
        MouseArea { anchors.fill: parent }
        Column {
            id: deleteChatColumn
            x: 24
            y: 24
            width: parent.width - 48
            spacing: 12
            Text {
                width: parent.width
                text: L10n.live.format("deleteChatTitle", [deleteChatDialog.chatTitle])
                font: Theme.tokens.dialogTitle
                color: Theme.tokens.dialogTitleColor
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
            }
            Text {
                width: parent.width
                text: Texts.text(L10n, "deleteChatTextDesktop")
                font: Theme.text.bodyMedium
                color: Theme.scheme.onSurfaceVariant
                wrapMode: Text.Wrap
            }
            Row {
                anchors.right: parent.right
                spacing: 8
                TextButton {
                    objectName: "delete-chat-cancel"
                    text: Texts.text(L10n, "cancel")
                    onClicked: deleteChatDialog.close()
                }
                FilledButton {
                    objectName: "delete-chat-confirm"
                    danger: true
                    text: Texts.text(L10n, "delete")
                    onClicked: { deleteChatDialog.close(); deleteChatDialog.confirmed() }
                }
            }
        }
    }
}
