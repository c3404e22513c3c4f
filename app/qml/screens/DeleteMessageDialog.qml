import QtQuick
import Orlind.Base
import Orlind.Design
import Orlind.Controls
import Orlind.Chats
import Orlind.Groups
import Orlind.Safety
import Orlind.Profile
import Orlind.App

// "Delete message?" for one message or the selected ones; for everyone only where offered.
Item {
    id: deleteDialog
    // For everyone, or for this device only.
    signal answered(bool everyone)
    visible: false
    property bool everyone: false
    property bool selection: false  // asks about the selected messages
    function open() { visible = true; dialogPanel.forceActiveFocus() }
    function close() { visible = false }
    ChatScrim { onDismissed: deleteDialog.close() }
    Rectangle {
        id: dialogPanel
        objectName: deleteDialog.selection ? "delete-selected-dialog" : "delete-dialog"
        anchors.centerIn: parent
        width: Math.min(parent.width - 48, 360)
        height: dialogColumn.implicitHeight + 48
        radius: Theme.tokens.dialogRadius
        color: Theme.tokens.dialogBackground
        Keys.onEscapePressed: deleteDialog.close()
        MouseArea { anchors.fill: parent }
        Column {
            id: dialogColumn
            x: 24
            y: 24
            width: parent.width - 48
            spacing: 8
            Text {
                width: parent.width
                text: Texts.text(L10n, deleteDialog.selection ? "deleteSelectedTitle" : "deleteMessageTitle")
                font: Theme.tokens.dialogTitle
                color: Theme.tokens.dialogTitleColor
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                bottomPadding: 8
            }
            FilledButton {
                objectName: "delete-everyone"
                visible: deleteDialog.everyone
                danger: true
                width: parent.width
                text: Texts.text(L10n, "deleteForEveryone")
                onClicked: { deleteDialog.close(); deleteDialog.answered(true) }
            }
            OutlinedButton {
                objectName: "delete-me"
                width: parent.width
                text: Texts.text(L10n, "deleteForMe")
                onClicked: { deleteDialog.close(); deleteDialog.answered(false) }
            }
            TextButton {
                objectName: "delete-cancel"
                width: parent.width
                text: Texts.text(L10n, "cancel")
                onClicked: deleteDialog.close()
            }
        }
    }
}
