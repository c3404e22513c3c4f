pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Templates as T
import Orlind.Base
import Orlind.Design
import Orlind.Controls
import Orlind.Chats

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
    // The chat the delete question is about, and what the snack bar's undo restores.
    property string deleteId: ""
    property string deleteName: ""
    property string undoChat: ""
    property bool undoArchived: false
    function hex(c) { return c.toString().substring(1) }
    function icon(name) { return "image://icon/chats/icons/" + name + "?color=" + hex(Theme.scheme.onSurface) }

    // Shows the actions of a chat; `at` is a global position when `hasAt`.
    function show(id, at, hasAt) {
        if (!id) return  // a row whose chat has just left the list
        chatId = id
        entries = actions.entries(id)
        if (entries.length === 0) return
        if (!hasAt || simple) {
            menuEntries = []
            sheetEntries = entries
            const actionSheet = sheet.make() as BottomSheet
            actionSheet.open()
        } else {
            sheetEntries = []
            menuEntries = entries
            const p = T.Overlay.overlay.mapFromGlobal(at.x, at.y)
            const actionMenu = menu.make() as PopupMenu
            actionMenu.popup(T.Overlay.overlay, p.x, p.y)
        }
    }
    function choose(action) {
        const id = chatId
        const shownMenu = menu.item as PopupMenu
        if (shownMenu) shownMenu.close()
        const shownSheet = sheet.item as BottomSheet
        if (shownSheet) shownSheet.close()
        Qt.callLater(() => actions.run(id, action))
    }

    ChatActions {
        id: actions
        onAskDelete: (id, name) => {
            root.deleteId = id
            root.deleteName = name
            const question = confirm.make() as AppDialog
            question.open()
        }
        onSnack: (key, undoChat, undoArchived) => {
            root.undoChat = undoChat
            root.undoArchived = undoArchived
            const bar = snack.make() as SnackBar
            bar.text = Texts.text(L10n, key)
            bar.actionText = undoChat.length > 0 ? Texts.text(L10n, "undo") : ""
            bar.open()
        }
    }

    // The menu, the sheet, the question and the snack bar are made at their first use, and kept.
    LazySlot {
        id: menu
        component: Component {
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

    LazySlot {
        id: sheet
        component: Component {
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

    LazySlot {
        id: confirm
        component: Component {
            AppDialog {
                id: confirmPart
                parent: T.Overlay.overlay
                x: parent ? (parent.width - width) / 2 : 0
                y: parent ? (parent.height - height) / 2 : 0
                title: L10n ? L10n.live.format("deleteChatTitle", [root.deleteName]) : ""
                width: Math.min((parent ? parent.width : 400) - 48, 400)
                closePolicy: T.Popup.CloseOnEscape | T.Popup.CloseOnPressOutside
                contentItem: Text {
                    width: confirmPart.availableWidth
                    text: Texts.text(L10n, "deleteChatTextDesktop")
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
                        onClicked: { confirmPart.close(); actions.deleteChat(root.deleteId) }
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

    LazySlot {
        id: snack
        component: Component {
            SnackBar {
                id: snackPart
                objectName: "chat-actions-snack"
                onActionTriggered: { snackPart.close(); actions.undoArchive(root.undoChat, root.undoArchived) }
                Timer { running: snackPart.visible; interval: 4000; onTriggered: snackPart.close() }
            }
        }
    }
}
