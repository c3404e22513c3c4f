pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Templates as T
import Orlind.Base
import Orlind.Design
import Orlind.Controls
import Orlind.Groups

// A group's topics in place of its messages; a row opens the topic's page.
Rectangle {
    id: root
    color: Theme.tokens.scaffoldBackground
    objectName: "group-topics"
    property string chatId: ""
    readonly property alias active: controller.active
    readonly property bool simple: controller.simple

    TopicListController { id: controller; chatId: root.chatId }

    Text {
        objectName: "topics-empty"
        visible: controller.topics.count === 0
        anchors.centerIn: parent
        text: Texts.text(L10n, "gv2TopicNone")
        font: Theme.text.bodyLarge
        color: Theme.scheme.onSurfaceVariant
    }

    ListView {
        objectName: "topics-list"
        visible: controller.topics.count > 0
        anchors.fill: parent
        model: controller.topics
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        delegate: T.AbstractButton {
            id: row
            required property var model
            required property int index
            readonly property real markSize: root.simple ? 20 : 16
            width: ListView.view.width
            height: root.simple ? 80 : 68
            objectName: "topic-" + model.key
            Accessible.name: model.title
            hoverEnabled: true
            onClicked: controller.open(model.id)
            background: Rectangle {
                color: row.pressed ? Design.alpha(Theme.scheme.onSurface, 0.08)
                     : row.hovered ? Design.alpha(Theme.scheme.onSurface, 0.04) : "transparent"
            }
            // the separator starts after the icon
            Rectangle {
                visible: row.index > 0
                x: root.simple ? 88 : 76
                width: parent.width - x
                height: 1
                color: Theme.scheme.outlineVariant
            }
            TopicIcon {
                x: 16
                anchors.verticalCenter: parent.verticalCenter
                emoji: row.model.emoji || ""
                general: !row.model.id
                size: root.simple ? 28 : 24
            }
            Column {
                x: root.simple ? 88 : 76
                width: parent.width - x - 16
                anchors.verticalCenter: parent.verticalCenter
                spacing: 2
                Row {
                    width: parent.width
                    spacing: 6
                    Text {
                        objectName: "topic-title-" + row.model.key
                        width: Math.min(implicitWidth, parent.width - (lock.visible ? row.markSize + 6 : 0)
                                        - (closed.visible ? row.markSize + 6 : 0))
                        text: row.model.title
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        maximumLineCount: 1
                        font: Texts.font(root.simple ? Theme.text.titleLarge : Theme.text.titleMedium, Font.DemiBold)
                        color: Theme.scheme.onSurface
                    }
                    TintedIcon {
                        id: lock
                        objectName: "topic-lock-" + row.model.id
                        visible: row.model.locked
                        anchors.verticalCenter: parent.verticalCenter
                        size: row.markSize
                        name: "lock_outline"
                        tint: Theme.scheme.onSurfaceVariant
                        Accessible.role: Accessible.StaticText
                        Accessible.name: Texts.text(L10n, "gv2TopicLocked")
                    }
                    TintedIcon {
                        id: closed
                        objectName: "topic-closed-" + row.model.key
                        visible: row.model.closed
                        anchors.verticalCenter: parent.verticalCenter
                        size: row.markSize
                        name: "do_not_disturb"
                        tint: Theme.scheme.onSurfaceVariant
                        Accessible.role: Accessible.StaticText
                        Accessible.name: Texts.text(L10n, "gv2TopicClosed")
                    }
                }
                Text {
                    objectName: "topic-last-" + row.model.key
                    visible: row.model.hasLastText
                    width: parent.width
                    text: row.model.lastText
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    font: root.simple ? Theme.text.bodyLarge : Theme.text.bodyMedium
                    color: Theme.scheme.onSurfaceVariant
                }
            }
        }
    }
}
