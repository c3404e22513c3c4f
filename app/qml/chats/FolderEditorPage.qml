import QtQuick
import QtQuick.Templates as T
import Orlind.Design
import Orlind.Controls
import Orlind.Chats
import "ChatTexts.js" as Texts
import Orlind.App

// The folder editor, a full page over the window: the folder's name and the
// chats in it. `openFolderEditor("")` makes a new folder, with a folder's id it
// changes that one. Closing it without saving changes nothing.
T.Popup {
    id: popup
    objectName: "folder-editor"
    parent: T.Overlay.overlay
    x: 0
    y: 0
    width: parent ? parent.width : 400
    height: parent ? parent.height : 600
    modal: true
    padding: 0
    closePolicy: T.Popup.CloseOnEscape
    property string folderId: ""
    function openFolderEditor(id) {
        folderId = id || ""
        pageLoader.active = false
        pageLoader.active = true
        open()
    }
    onClosed: pageLoader.active = false
    function hex(c) { return c.toString().substring(1) }

    background: Rectangle { color: Theme.tokens.scaffoldBackground }

    contentItem: Loader {
        id: pageLoader
        active: false
        sourceComponent: Item {
            id: page
            ChatFolderEditor {
                id: editor
                folderId: popup.folderId
            }

            AppBar {
                id: bar
                width: parent.width
                title: Texts.text(L10n, editor.editing ? "folderEdit" : "folderNew")
                leading: [
                    IconButton {
                        objectName: "folder-editor-back"
                        icon.source: "image://icon/chats/icons/arrow_back?color=" + popup.hex(Theme.scheme.onSurface)
                        onClicked: popup.close()
                    }
                ]
                actions: [
                    IconButton {
                        id: deleteButton
                        objectName: "folder-editor-delete"
                        visible: editor.editing
                        width: visible ? implicitWidth : 0
                        icon.source: "image://icon/chats/icons/delete_outline?color=" + popup.hex(Theme.scheme.onSurface)
                        AppToolTip { visible: deleteButton.hovered; text: Texts.text(L10n, "folderDelete") }
                        onClicked: confirm.ask(editor.folderId, editor.name)
                    },
                    TextButton {
                        objectName: "folder-save"
                        text: Texts.text(L10n, "save")
                        enabled: editor.canSave
                        onClicked: if (editor.save()) popup.close()
                    }
                ]
            }

            FolderDeleteDialog {
                id: confirm
                onConfirmed: { editor.deleteFolder(); popup.close() }
            }

            ListView {
                id: list
                objectName: "folder-editor-list"
                anchors.top: bar.bottom
                anchors.bottom: parent.bottom
                anchors.horizontalCenter: parent.horizontalCenter
                width: Math.min(parent.width, 640)
                clip: true
                model: editor.chats
                header: Column {
                    width: list.width
                    padding: 16
                    spacing: 12
                    AppTextField {
                        id: nameField
                        objectName: "folder-name"
                        width: parent.width - 32
                        placeholderText: Texts.text(L10n, "folderName")
                        maximumLength: 24
                        text: editor.name
                        onTextEdited: editor.name = text
                        // A new folder starts with its name; an edited one does not take the keyboard.
                        Component.onCompleted: if (!editor.editing) forceActiveFocus()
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
                        visible: editor.chats.count === 0
                        text: Texts.text(L10n, "folderNoChatsYet")
                        font: Theme.text.bodyMedium
                        color: Theme.scheme.onSurfaceVariant
                    }
                }
                delegate: T.ItemDelegate {
                    id: row
                    required property var model
                    readonly property string chatId: model.chatId
                    readonly property bool chosen: editor.chosen.indexOf(chatId) >= 0
                    readonly property string title: PhoneFormat.bidi(
                        Texts.displayName(L10n, model.name, model.phone ? PhoneFormat.format(model.phone) : ""),
                        Qt.application.layoutDirection === Qt.RightToLeft)
                    objectName: "folder-chat-" + chatId
                    width: list.width
                    height: 60
                    leftPadding: 16
                    rightPadding: 16
                    Accessible.role: Accessible.CheckBox
                    Accessible.name: title
                    Accessible.checked: chosen
                    onClicked: editor.toggle(chatId)
                    background: Rectangle {
                        color: row.hovered ? Design.alpha(Theme.scheme.onSurface, 0.06) : "transparent"
                    }
                    contentItem: Row {
                        spacing: 12
                        Rectangle {
                            objectName: "folder-check-" + row.chatId
                            anchors.verticalCenter: parent.verticalCenter
                            width: 20
                            height: 20
                            radius: 3
                            color: row.chosen ? Theme.scheme.primary : "transparent"
                            border.width: row.chosen ? 0 : 2
                            border.color: Theme.scheme.onSurfaceVariant
                            TintedIcon {
                                anchors.centerIn: parent
                                visible: row.chosen
                                size: 16
                                name: "done"
                                tint: Theme.scheme.onPrimary
                            }
                        }
                        GradientAvatar {
                            anchors.verticalCenter: parent.verticalCenter
                            radius: 20
                            name: row.title
                            icon: row.model.group ? "group" : "person"
                        }
                        Text {
                            textFormat: Text.PlainText
                            anchors.verticalCenter: parent.verticalCenter
                            width: row.availableWidth - 20 - 40 - 24
                            text: row.title
                            font: Theme.tokens.listTileTitle
                            color: Theme.scheme.onSurface
                            elide: Text.ElideRight
                            maximumLineCount: 1
                        }
                    }
                }
            }
        }
    }
}
