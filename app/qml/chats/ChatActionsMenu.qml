pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Templates as T
import Orlind.Design
import Orlind.Controls
import Orlind.Chats
import "ChatTexts.js" as Texts
import Orlind.App

// The actions on one chat of the list: a pop-up menu at the pointer, or a
// bottom sheet without a pointer and in simple mode; the delete question and
// the snack bars of the changes.
Item {
    id: root
    property bool simple: false
    property string chatId: ""
    property var entries: []
    // Only the shown one holds rows, so each key names one control.
    property var menuEntries: []
    property var sheetEntries: []
    readonly property alias actions: actions
    function hex(c) { return c.toString().substring(1) }
    function icon(name) { return "image://icon/chats/icons/" + name + "?color=" + hex(Theme.scheme.onSurface) }

    // Shows the actions of a chat; `at` is a global position when `hasAt`.
    function show(id, at, hasAt) {
        chatId = id
        entries = actions.entries(id)
        if (entries.length === 0) return
        if (!hasAt || simple) {
            menuEntries = []
            sheetEntries = entries
            sheet.active = true
            sheet.item.open()
        } else {
            sheetEntries = []
            menuEntries = entries
            const p = T.Overlay.overlay.mapFromGlobal(at.x, at.y)
            menu.active = true
            menu.item.popup(T.Overlay.overlay, p.x, p.y)
        }
    }
    function choose(action) {
        const id = chatId
        if (menu.item) menu.item.close()
        if (sheet.item) sheet.item.close()
        Qt.callLater(() => actions.run(id, action))
    }

    ChatActions {
        id: actions
        onAskDelete: (id, name) => {
            confirm.active = true
            confirm.item.ask(id, name)
        }
        onSnack: (key, undoChat, undoArchived) => {
            snack.active = true
            const bar = snack.item
            bar.text = Texts.text(L10n, key)
            bar.undoChat = undoChat
            bar.undoArchived = undoArchived
            bar.actionText = undoChat.length > 0 ? Texts.text(L10n, "undo") : ""
            bar.open()
        }
    }

    // The menu, the sheet, the question and the snack bar are made at their first use, and kept.
    Loader {
        id: menu
        active: false
        sourceComponent: Component {
            PopupMenu {
                parent: root
                objectName: "chat-actions-menu"
                Repeater {
                    model: root.menuEntries
                    delegate: MenuEntry {
                        required property var modelData
                        objectName: "chat-action-" + modelData.id
                        text: Texts.text(L10n, modelData.label)
                        icon.source: root.icon(modelData.icon)
                        onTriggered: root.choose(modelData.id)
                    }
                }
            }
        }
    }

    Loader {
        id: sheet
        active: false
        sourceComponent: Component {
            BottomSheet {
                id: sheetPart
                objectName: "chat-actions-sheet"
                parent: T.Overlay.overlay
                // Slides all the way in and out (a drawer without transitions stays at its edge).
                enter: Transition { NumberAnimation { property: "position"; to: 1; duration: 150 } }
                exit: Transition { NumberAnimation { property: "position"; to: 0; duration: 150 } }
                // The sheet's one child: it sizes the sheet (an id inside a deferred contentItem
                // would make it immediate).
                Column {
                    width: sheetPart.availableWidth
                    Repeater {
                        model: root.sheetEntries
                        delegate: ListTile {
                            id: actionTile
                            required property var modelData
                            objectName: "chat-action-" + modelData.id
                            width: sheetPart.availableWidth
                            height: root.simple ? Math.max(64, implicitHeight) : implicitHeight
                            font: root.simple ? Theme.text.titleLarge : Theme.tokens.listTileTitle
                            text: Texts.text(L10n, modelData.label)
                            leading: Component {
                                Image {
                                    source: root.icon(actionTile.modelData.icon)
                                    sourceSize.width: root.simple ? 30 : 24
                                    sourceSize.height: root.simple ? 30 : 24
                                }
                            }
                            onClicked: root.choose(modelData.id)
                        }
                    }
                }
            }
        }
    }

    Loader {
        id: confirm
        active: false
        sourceComponent: Component {
            AppDialog {
                id: confirmPart
                property string deleteId: ""
                property string name: ""
                function ask(id, n) { deleteId = id; name = n; open() }
                parent: T.Overlay.overlay
                x: parent ? (parent.width - width) / 2 : 0
                y: parent ? (parent.height - height) / 2 : 0
                title: L10n ? L10n.live.format("deleteChatTitle", [name]) : ""
                width: Math.min((parent ? parent.width : 400) - 48, 400)
                closePolicy: T.Popup.CloseOnEscape | T.Popup.CloseOnPressOutside
                contentItem: Text {
                    width: confirmPart.availableWidth
                    text: Texts.text(L10n, "deleteChatText")
                    font: Theme.text.bodyMedium
                    color: Theme.scheme.onSurfaceVariant
                    wrapMode: Text.Wrap
                }
                footer: Row {
                    layoutDirection: Qt.RightToLeft
                    spacing: 8
                    padding: 16
                    FilledButton {
                        objectName: "delete-chat-confirm"
                        text: Texts.text(L10n, "delete")
                        onClicked: { confirmPart.close(); actions.deleteChat(confirmPart.deleteId) }
                    }
                    TextButton {
                        objectName: "delete-chat-cancel"
                        text: Texts.text(L10n, "cancel")
                        onClicked: confirmPart.close()
                    }
                }
            }
        }
    }

    Loader {
        id: snack
        active: false
        sourceComponent: Component {
            SnackBar {
                id: snackPart
                objectName: "chat-actions-snack"
                property string undoChat: ""
                property bool undoArchived: false
                onActionTriggered: { snackPart.close(); actions.undoArchive(snackPart.undoChat, snackPart.undoArchived) }
                Timer { running: snackPart.visible; interval: 4000; onTriggered: snackPart.close() }
            }
        }
    }
}
