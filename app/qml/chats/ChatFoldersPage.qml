pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Templates as T
import Orlind.Base
import Orlind.Design
import Orlind.Controls
import Orlind.Chats

// The folder settings: what folders are, a new folder, and the person's
// folders in tab order. A folder moves only by its drag handle.
Rectangle {
    id: page
    objectName: "chat-folders-page"
    color: Theme.tokens.scaffoldBackground
    property var args: ({})
    readonly property real rowHeight: 64
    function hex(c) { return c.toString().substring(1) }
    function icon(name, c) { return "image://icon/chats/icons/" + name + "?color=" + hex(c) }
    readonly property string builtInTabs: Texts.text(L10n, "folderAll") + ", " + Texts.text(L10n, "folderUnread")
                                          + ", " + Texts.text(L10n, "folderPersonal") + ", " + Texts.text(L10n, "folderGroups")

    ChatFoldersListModel { id: folders }

    AppBar {
        id: bar
        anchors.top: parent.top
        width: parent.width
        title: Texts.text(L10n, "chatFolders")
        leading: [
            BackButton {
                objectName: "chat-folders-back"
                onClicked: AppWide.router.back()
            }
        ]
    }

    FolderEditorPage { id: folderEditor }
    FolderDeleteDialog {
        id: confirm
        onConfirmed: (id) => folders.remove(id)
    }

    Flickable {
        id: flick
        objectName: "chat-folders-list"
        anchors.top: bar.bottom
        anchors.bottom: parent.bottom
        width: parent.width
        contentHeight: column.height + 24
        clip: true
        interactive: dragState.from < 0

        Column {
            id: column
            width: Math.min(640, flick.width)
            anchors.horizontalCenter: parent.horizontalCenter

            Text {
                textFormat: Text.PlainText
                objectName: "chat-folders-hint"
                width: parent.width
                padding: 16
                text: L10n ? L10n.live.format("chatFoldersHintDesktop", [page.builtInTabs]) : ""
                font: Theme.text.bodyMedium
                color: Theme.scheme.onSurfaceVariant
                wrapMode: Text.WordWrap
            }
            // Its own file: the tile's leading component is loaded by a Loader, which
            // cannot take a bound inline component.
            FolderCreateTile {
                objectName: "folder-create"
                width: parent.width
                onClicked: folderEditor.openFolderEditor("")
            }
            Text {
                objectName: "folders-none"
                visible: folders.count === 0
                width: parent.width
                padding: 16
                text: Texts.text(L10n, "chatFoldersNone")
                font: Theme.text.bodyMedium
                color: Theme.scheme.onSurfaceVariant
                wrapMode: Text.WordWrap
            }
            Item {
                visible: folders.count > 0
                width: parent.width
                height: visible ? 40 : 0
                Text {
                    id: mine
                    objectName: "folders-mine"
                    anchors.left: parent.left
                    anchors.leftMargin: 16
                    anchors.verticalCenter: parent.verticalCenter
                    text: Texts.text(L10n, "chatFoldersMine")
                    font: Theme.text.titleSmall
                    color: Theme.scheme.primary
                }
                Text {
                    objectName: "folders-reorder-hint"
                    visible: folders.count >= 2
                    anchors.left: mine.right
                    anchors.leftMargin: 12
                    anchors.right: parent.right
                    anchors.rightMargin: 16
                    anchors.verticalCenter: parent.verticalCenter
                    text: Texts.text(L10n, "folderReorder")
                    font: Theme.text.bodySmall
                    color: Theme.scheme.onSurfaceVariant
                    elide: Text.ElideRight
                }
            }

            // The rows; while one is dragged it follows the pointer and the
            // others keep their places until it is dropped.
            Item {
                id: rows
                width: parent.width
                height: folders.count * page.rowHeight
                QtObject {
                    id: dragState
                    property int from: -1
                    property real offset: 0
                    readonly property int target: from < 0 ? -1
                        : Math.max(0, Math.min(folders.count - 1, Math.round(from + offset / page.rowHeight)))
                }
                Repeater {
                    model: folders
                    delegate: T.ItemDelegate {
                        id: row
                        required property int index
                        required property string folderId
                        required property string name
                        required property int chatCount
                        readonly property bool dragged: dragState.from === index
                        objectName: "folder-" + folderId
                        width: rows.width
                        height: page.rowHeight
                        y: index * page.rowHeight + (dragged ? dragState.offset : 0)
                        z: dragged ? 2 : 0
                        leftPadding: 16
                        rightPadding: 8
                        onClicked: folderEditor.openFolderEditor(folderId)
                        background: Rectangle {
                            color: row.dragged ? Theme.scheme.surfaceContainerHigh
                                 : row.hovered ? Design.alpha(Theme.scheme.onSurface, 0.06) : "transparent"
                        }
                        contentItem: Row {
                            spacing: 16
                            TintedIcon {
                                anchors.verticalCenter: parent.verticalCenter
                                name: "folder"
                                tint: Theme.scheme.onSurfaceVariant
                            }
                            Column {
                                anchors.verticalCenter: parent.verticalCenter
                                width: row.availableWidth - 24 - 16 - 2 * 48 - 16
                                Text {
                                    textFormat: Text.PlainText
                                    width: parent.width
                                    text: row.name
                                    font: Theme.tokens.listTileTitle
                                    color: Theme.scheme.onSurface
                                    elide: Text.ElideRight
                                    maximumLineCount: 1
                                }
                                Text {
                                    textFormat: Text.PlainText
                                    objectName: "folder-count-" + row.folderId
                                    text: L10n ? L10n.live.format("folderChatCount", [row.chatCount]) : ""
                                    font: Theme.text.bodySmall
                                    color: Theme.scheme.onSurfaceVariant
                                }
                            }
                            IconButton {
                                objectName: "folder-delete-" + row.folderId
                                anchors.verticalCenter: parent.verticalCenter
                                icon.source: page.icon("delete_outline", Theme.scheme.onSurfaceVariant)
                                Accessible.name: Texts.text(L10n, "folderDelete")
                                AppToolTip { visible: (parent as T.AbstractButton).hovered; text: Texts.text(L10n, "folderDelete") }
                                onClicked: confirm.ask(row.folderId, row.name)
                            }
                            Item {
                                objectName: "folder-drag-" + row.folderId
                                anchors.verticalCenter: parent.verticalCenter
                                width: 48
                                height: 48
                                TintedIcon {
                                    anchors.centerIn: parent
                                    name: "drag_handle"
                                    tint: Theme.scheme.onSurfaceVariant
                                }
                                MouseArea {
                                    anchors.fill: parent
                                    cursorShape: Qt.OpenHandCursor
                                    preventStealing: true
                                    property real startY: 0
                                    onPressed: (m) => {
                                        startY = mapToItem(rows, m.x, m.y).y
                                        dragState.offset = 0
                                        dragState.from = row.index
                                    }
                                    onPositionChanged: (m) => {
                                        if (dragState.from === row.index)
                                            dragState.offset = mapToItem(rows, m.x, m.y).y - startY
                                    }
                                    onReleased: {
                                        const from = dragState.from
                                        const to = dragState.target
                                        dragState.from = -1
                                        dragState.offset = 0
                                        // The list's drop convention counts the moved folder at its new place.
                                        if (from >= 0 && to !== from) folders.reorder(from, to > from ? to + 1 : to)
                                    }
                                    onCanceled: { dragState.from = -1; dragState.offset = 0 }
                                }
                            }
                        }
                    }
                }
            }
        }
    }
}
