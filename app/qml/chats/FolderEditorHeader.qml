import QtQuick
import Orlind.Base
import Orlind.Design
import Orlind.Controls
import Orlind.Chats

// The head of the folder editor's list: the folder's name with its count, and
// the title over the chats.
Column {
    id: header
    property ChatFolderEditor editor: null
    // A new folder starts with its name; an edited one does not take the keyboard.
    onEditorChanged: if (editor && !editor.editing) nameField.forceActiveFocus()
    padding: 16
    spacing: 12
    AppTextField {
        id: nameField
        objectName: "folder-name"
        width: parent.width - 32
        placeholderText: Texts.text(L10n, "folderName")
        maximumLength: 24
        text: header.editor ? header.editor.name : ""
        onTextEdited: header.editor.name = text
        Text {
            textFormat: Text.PlainText
            objectName: "folder-name-counter"
            anchors.right: parent.right
            anchors.top: parent.bottom
            anchors.topMargin: 4
            text: nameField.length + "/" + nameField.maximumLength
            font: Theme.text.bodySmall
            color: Theme.scheme.onSurfaceVariant
        }
    }
    Item { width: 1; height: 8 }
    Text {
        text: Texts.text(L10n, "folderChooseChats")
        font: Theme.text.titleSmall
        color: Theme.scheme.primary
    }
    Text {
        objectName: "folder-no-chats"
        visible: !!header.editor && header.editor.chats.count === 0
        text: Texts.text(L10n, "folderNoChatsYet")
        font: Theme.text.bodyMedium
        color: Theme.scheme.onSurfaceVariant
    }
}
