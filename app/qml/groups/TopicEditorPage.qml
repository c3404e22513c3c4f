pragma ComponentBehavior: Bound
import QtQuick
import Orlind.Base
import Orlind.Design
import Orlind.Controls
import Orlind.Groups
import Orlind.Chats

// The group's topics to add, rename, lock, delete and reorder. Nothing is
// sent until Save; a successful save closes the page (`finished`).
Rectangle {
    id: page
    objectName: "topic-editor-page"
    property string chatId: ""
    signal finished()
    color: Theme.tokens.scaffoldBackground
    readonly property real rowHeight: controller.simple ? 72 : 64
    function icon(name, c) {
        return "image://icon/" + name + "?color=" + c.toString().substring(1)
    }
    function t(key) { return Texts.text(L10n, key) }

    TopicEditorController {
        id: controller
        chatId: page.chatId
        onFailed: (key) => { snack.text = page.t(key); snack.open() }
        onDone: page.finished()
    }

    AppBar {
        id: bar
        anchors.top: parent.top
        width: parent.width
        title: page.t("gv2EditTopics")
        leading: [
            IconButton {
                objectName: "topics-back"
                icon.source: page.icon("chats/icons/arrow_back", Theme.scheme.onSurface)
                onClicked: page.finished()
            }
        ]
        actions: [
            TextButton {
                objectName: "topics-save"
                text: page.t("save")
                enabled: controller.ready && !controller.saving
                onClicked: controller.save()
            }
        ]
    }

    LoadingIndicator {
        objectName: "topic-editor-loading"
        visible: !controller.ready
        anchors.centerIn: parent
    }

    ListView {
        id: list
        objectName: "topic-editor-list"
        visible: controller.ready
        anchors.top: bar.bottom
        anchors.bottom: parent.bottom
        width: Math.min(parent.width, 720)
        anchors.horizontalCenter: parent.horizontalCenter
        clip: true
        // Room below the last row, so the add button never covers one.
        bottomMargin: 96
        model: controller.rows
        property int dragFrom: -1
        property int dropAt: -1
        delegate: ListTile {
            id: row
            required property var model
            required property int index
            objectName: "topic-edit-" + model.key
            width: list.width
            height: page.rowHeight
            rightPadding: trailingRow.width + 16
            enabled: !controller.saving
            text: model.title
            subtitle: model.subtitle.length > 0 ? model.subtitle : " "
            leading: Component { TopicIcon { size: 22; emoji: row.model.emoji; general: row.model.general } }
            onClicked: dialog.ask(controller.openDialog(index))
            Row {
                id: trailingRow
                anchors.right: parent.right
                anchors.rightMargin: 8
                anchors.verticalCenter: parent.verticalCenter
                IconButton {
                    id: lockButton
                    objectName: "topic-lock-toggle-" + row.model.key
                    icon.source: row.model.locked ? page.icon("groups/icons/lock", Theme.scheme.primary)
                                                      : page.icon("groups/icons/lock_open_outlined", Theme.scheme.onSurfaceVariant)
                    AppToolTip { visible: lockButton.hovered; text: page.t("gv2TopicLockedSwitch") }
                    onClicked: controller.toggleLock(row.model.id)
                }
                IconButton {
                    id: deleteButton
                    objectName: "topic-delete-" + row.model.key
                    visible: !row.model.general
                    icon.source: page.icon("chats/icons/delete_outline", Theme.scheme.error)
                    AppToolTip { visible: deleteButton.hovered; text: page.t("gv2TopicDelete") }
                    onClicked: controller.remove(row.model.id)
                }
                Item { width: deleteButton.width; height: 1; visible: row.model.general }
                Image {
                    id: handle
                    objectName: "topic-drag-" + row.model.key
                    anchors.verticalCenter: parent.verticalCenter
                    width: 24
                    height: 24
                    sourceSize.width: 24; sourceSize.height: 24
                    source: page.icon("chats/icons/drag_handle", Theme.scheme.onSurfaceVariant)
                    MouseArea {
                        anchors.fill: parent
                        anchors.margins: -8
                        cursorShape: Qt.SizeVerCursor
                        preventStealing: true
                        onPressed: { list.dragFrom = row.index; list.dropAt = row.index }
                        onPositionChanged: (mouse) => {
                            const y = mapToItem(list.contentItem, mouse.x, mouse.y).y
                            list.dropAt = Math.max(0, Math.min(list.count, Math.round(y / page.rowHeight)))
                        }
                        onReleased: {
                            const from = list.dragFrom, to = list.dropAt
                            list.dragFrom = -1
                            list.dropAt = -1
                            if (from >= 0 && to >= 0 && to !== from && to !== from + 1) controller.move(from, to)
                        }
                        onCanceled: { list.dragFrom = -1; list.dropAt = -1 }
                    }
                }
            }
        }
        // Where a dragged row lands.
        Rectangle {
            visible: list.dropAt >= 0 && list.dragFrom >= 0
            y: list.dropAt * page.rowHeight - list.contentY - 1
            width: list.width
            height: 2
            color: Theme.scheme.primary
        }
    }

    FloatingActionButton {
        objectName: "topic-add"
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 16
        enabled: controller.ready && !controller.saving
        opacity: enabled ? 1 : 0.38
        icon.source: page.icon("chats/icons/add", Theme.tokens.fabForeground)
        text: page.t("gv2TopicNew")
        onClicked: dialog.ask(controller.openDialog(-1))
    }

    TopicDialog {
        id: dialog
        controller: controller
        simple: controller.simple
    }

    SnackBar {
        id: snack
        objectName: "topic-editor-snack"
        Timer { running: snack.visible; interval: 3000; onTriggered: snack.close() }
    }
}
