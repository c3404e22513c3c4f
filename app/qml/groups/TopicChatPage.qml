pragma ComponentBehavior: Bound
import QtQuick
import Orlind.Base
import Orlind.Design
import Orlind.Controls
import Orlind.Groups

// One topic of a group: its messages, newest at the bottom, and below them
// the composer, or a bar saying why nobody (or only admins) may post.
Rectangle {
    id: page
    objectName: "topic-page"
    color: Theme.tokens.scaffoldBackground
    property var args: ({})
    readonly property bool simple: controller.simple
    function t(key) { return Texts.text(L10n, key) }

    TopicPageController {
        id: controller
        args: page.args
        onFailed: (key) => { snack.text = page.t(key); snack.open() }
    }

    AppBar {
        id: bar
        anchors.top: parent.top
        width: parent.width
        leading: [
            IconButton {
                id: backButton
                objectName: "topic-back"
                icon.source: "image://icon/chats/icons/arrow_back?color=" + Theme.scheme.onSurface.toString().substring(1)
                Accessible.name: page.t("back")
                AppToolTip { visible: backButton.hovered; text: page.t("back") }
                onClicked: controller.back()
            }
        ]
        Row {
            x: 60
            width: parent.width - x - 16
            anchors.verticalCenter: parent.verticalCenter
            spacing: 12
            TopicIcon {
                id: headerIcon
                anchors.verticalCenter: parent.verticalCenter
                emoji: controller.emoji || ""
                general: !controller.hasId
                size: page.simple ? 22 : 18
            }
            Column {
                anchors.verticalCenter: parent.verticalCenter
                width: parent.width - headerIcon.width - 12
                Text {
                    objectName: "topic-title"
                    width: parent.width
                    text: controller.title
                    textFormat: Text.PlainText
                    font: Theme.tokens.appBarTitle
                    color: Theme.tokens.appBarTitleColor
                    elide: Text.ElideRight
                    maximumLineCount: 1
                }
                Text {
                    objectName: "topic-group-name"
                    visible: controller.groupName.length > 0
                    width: parent.width
                    text: controller.groupName
                    textFormat: Text.PlainText
                    font: Theme.text.bodySmall
                    color: Theme.scheme.onSurfaceVariant
                    elide: Text.ElideRight
                    maximumLineCount: 1
                }
            }
        }
    }

    Item {
        id: body
        anchors.top: bar.bottom
        anchors.bottom: bottomArea.top
        width: parent.width
        clip: true
        Text {
            objectName: "topic-empty"
            visible: controller.count === 0
            anchors.centerIn: parent
            text: page.t("gv2TopicEmpty")
            font: Theme.text.bodyLarge
            color: Theme.scheme.onSurfaceVariant
        }
        ListView {
            id: list
            objectName: "topic-messages"
            visible: controller.count > 0
            anchors.fill: parent
            model: controller.model
            verticalLayoutDirection: ListView.BottomToTop
            boundsBehavior: Flickable.StopAtBounds
            // Room under the newest message; a header would be a bound inline component the
            // view cannot make outside this file's context.
            bottomMargin: 8
            delegate: ThreadBubble {
                required property var model
                width: list.width
                row: model
                keyPrefix: "topic-msg-"
                conversationTitle: controller.groupName
                simple: page.simple
                availableWidth: list.width
            }
        }
    }

    Item {
        id: bottomArea
        anchors.bottom: parent.bottom
        width: parent.width
        height: controller.bottom === "composer" ? composer.implicitHeight : infoBar.height
        Rectangle { width: parent.width; height: 1; color: Theme.scheme.outlineVariant }
        ThreadComposer {
            id: composer
            visible: controller.bottom === "composer"
            width: parent.width
            thread: controller
            hintKey: "messageHint"
            fieldName: "topic-composer"
            sendName: "topic-send"
            maxLines: 6
            simple: page.simple
        }
        Rectangle {
            id: infoBar
            objectName: controller.bottom === "closed" ? "topic-closed-bar" : "topic-locked-bar"
            visible: controller.bottom !== "composer"
            width: parent.width
            height: page.simple ? 64 : 52
            color: Theme.scheme.surfaceContainerLow
            Row {
                anchors.centerIn: parent
                spacing: 8
                TintedIcon {
                    anchors.verticalCenter: parent.verticalCenter
                    size: page.simple ? 24 : 20
                    name: controller.bottom === "closed" ? "do_not_disturb" : "lock_outline"
                    tint: Theme.scheme.onSurfaceVariant
                }
                Text {
                    textFormat: Text.PlainText
                    anchors.verticalCenter: parent.verticalCenter
                    text: page.t(controller.bottom === "closed" ? "gv2TopicClosed" : "gv2TopicLocked")
                    font: page.simple ? Theme.text.bodyLarge : Theme.text.bodyMedium
                    color: Theme.scheme.onSurfaceVariant
                }
            }
        }
    }

    SnackBar {
        id: snack
        objectName: "topic-snack"
        Timer { running: snack.visible; interval: 3000; onTriggered: snack.close() }
    }
}
