import QtQuick
import QtQuick.Templates as T
import Orlind.Base
import Orlind.Design
import Orlind.Controls

// Asks before a folder goes: the chats stay, only the tab leaves.
AppDialog {
    id: confirm
    objectName: "folder-delete-dialog"
    property string folderId: ""
    property string name: ""
    signal confirmed(string folderId)
    function ask(id, n) { folderId = id; name = n; open() }
    parent: T.Overlay.overlay
    x: parent ? (parent.width - width) / 2 : 0
    y: parent ? (parent.height - height) / 2 : 0
    title: L10n ? L10n.live.format("folderDeleteTitle", [name]) : ""
    width: Math.min((parent ? parent.width : 400) - 48, 400)
    closePolicy: T.Popup.CloseOnEscape | T.Popup.CloseOnPressOutside
    contentItem: Text {
        width: confirm.availableWidth
        text: Texts.text(L10n, "folderDeleteBody")
        font: Theme.text.bodyMedium
        color: Theme.scheme.onSurfaceVariant
        wrapMode: Text.Wrap
    }
    footer: Row {
        layoutDirection: Qt.RightToLeft
        spacing: 8
        padding: 16
        FilledButton {
            objectName: "folder-delete-confirm"
            text: Texts.text(L10n, "delete")
            onClicked: { confirm.close(); confirm.confirmed(confirm.folderId) }
        }
        TextButton {
            objectName: "folder-delete-cancel"
            text: Texts.text(L10n, "cancel")
            onClicked: confirm.close()
        }
    }
}
