pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Templates as T
import Orlind.Base
import Orlind.Design
import Orlind.Controls
import Orlind.Chats

// The folder editor's page: its bar (back, delete, save), the folder's name
// and the chats to choose. It asks its popup to close.
Item {
    id: page
    property string folderId: ""
    signal closeAsked()
    function hex(c) { return c.toString().substring(1) }
    ChatFolderEditor {
        id: editor
        folderId: page.folderId
    }

    AppBar {
        id: bar
        width: parent.width
        title: Texts.text(L10n, editor.editing ? "folderEdit" : "folderNew")
        leading: [
            IconButton {
                objectName: "folder-editor-back"
                icon.source: "image://icon/chats/icons/arrow_back?color=" + page.hex(Theme.scheme.onSurface)
                onClicked: page.closeAsked()
            }
        ]
        actions: [
            IconButton {
                id: deleteButton
                objectName: "folder-editor-delete"
                visible: editor.editing
                width: visible ? implicitWidth : 0
                icon.source: "image://icon/chats/icons/delete_outline?color=" + page.hex(Theme.scheme.onSurface)
                AppToolTip { visible: deleteButton.hovered; text: Texts.text(L10n, "folderDelete") }
                onClicked: confirm.ask(editor.folderId, editor.name)
            },
            TextButton {
                objectName: "folder-save"
                text: Texts.text(L10n, "save")
                enabled: editor.canSave
                onClicked: if (editor.save()) page.closeAsked()
            }
        ]
    }

    FolderDeleteDialog {
        id: confirm
        onConfirmed: { editor.deleteFolder(); page.closeAsked() }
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
        // From its file: the list cannot instantiate a component bound to this file's scope.
        header: Qt.createComponent("FolderEditorHeader.qml", Component.PreferSynchronous, list)
        Binding { target: list.headerItem; property: "width"; value: list.width }
        Binding { target: list.headerItem; property: "editor"; value: editor }
        delegate: T.ItemDelegate {
            id: row
            required property var model
            readonly property string chatId: model.chatId
            // the chosen ids are a list of strings, searched as a script array
            readonly property bool chosen: [...editor.chosen].indexOf(chatId) >= 0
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
