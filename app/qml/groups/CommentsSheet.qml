import QtQuick
import QtQuick.Templates as T
import Orlind.Design
import Orlind.Controls
import Orlind.Groups
import "../chats"
import "../chats/ChatTexts.js" as Texts
import Orlind.App

// A channel post's comments: the post's line, the comments oldest first and,
// while the channel takes comments, the field to write one. `show` opens it
// for a post; closing it drops what was typed.
BottomSheet {
    id: sheet
    objectName: "comments-drawer"
    property string chatId: ""
    property string postId: ""
    property string postText: ""
    property string postFileName: ""
    property string title: ""
    readonly property bool simple: controller ? controller.simple : false
    property CommentsController controller: null
    parent: T.Overlay.overlay
    modal: true
    height: parent ? Math.min(implicitHeight, parent.height) : implicitHeight
    // Slides all the way in and out (a drawer without transitions stays at its edge).
    enter: Transition { NumberAnimation { property: "position"; to: 1; duration: 150 } }
    exit: Transition { NumberAnimation { property: "position"; to: 0; duration: 150 } }
    function show(chatId, postId, postText, postFileName, title) {
        sheet.chatId = chatId
        sheet.postId = postId
        sheet.postText = postText
        sheet.postFileName = postFileName
        sheet.title = title
        sheet.controller = controllerComponent.createObject(sheet, {
            chatId: chatId, postId: postId, postText: postText, postFileName: postFileName })
        sheet.open()
    }
    onClosed: {
        if (controller) controller.destroy()
        controller = null
    }

    Component {
        id: controllerComponent
        CommentsController {
            onFailed: (key) => { snack.text = Texts.text(L10n, key); snack.open() }
        }
    }

    contentItem: Item {
        objectName: "comments-sheet"
        implicitHeight: (sheet.parent ? sheet.parent.height : 600) * 0.75 - sheet.topPadding - sheet.bottomPadding
        Column {
            id: head
            width: parent.width
            spacing: 6
            Text {
                objectName: "comments-title"
                width: parent.width
                text: Texts.text(L10n, "gv2CommentsTitle")
                font: Theme.text.titleLarge
                color: Theme.scheme.onSurface
            }
            Text {
                objectName: "comments-post-preview"
                visible: !!sheet.controller && sheet.controller.preview.length > 0
                width: parent.width
                text: sheet.controller ? sheet.title + ": " + sheet.controller.preview : ""
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
                font: Theme.text.bodyMedium
                color: Theme.scheme.onSurfaceVariant
            }
            Rectangle { width: parent.width; height: 1; color: Theme.scheme.outlineVariant }
        }
        Item {
            anchors.top: head.bottom
            anchors.topMargin: 4
            anchors.bottom: foot.top
            width: parent.width
            clip: true
            Text {
                textFormat: Text.PlainText
                objectName: "comments-empty"
                visible: !!sheet.controller && sheet.controller.count === 0
                anchors.centerIn: parent
                width: parent.width - 32
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: Texts.text(L10n, sheet.controller && sheet.controller.commentsOn ? "gv2CommentsEmpty" : "gv2CommentsOff")
                font: Theme.text.bodyLarge
                color: Theme.scheme.onSurfaceVariant
            }
            ListView {
                id: list
                objectName: "comments-list"
                visible: !!sheet.controller && sheet.controller.count > 0
                anchors.fill: parent
                model: sheet.controller ? sheet.controller.model : null
                boundsBehavior: Flickable.StopAtBounds
                delegate: ThreadBubble {
                    required property var model
                    width: list.width
                    row: model
                    keyPrefix: "comment-"
                    conversationTitle: sheet.title
                    simple: sheet.simple
                    availableWidth: list.width
                }
            }
        }
        Column {
            id: foot
            anchors.bottom: parent.bottom
            width: parent.width
            visible: !!sheet.controller && sheet.controller.commentsOn
            height: visible ? implicitHeight : 0
            Text {
                objectName: "comments-visible-note"
                width: parent.width
                wrapMode: Text.Wrap
                text: Texts.text(L10n, "gv2CommentsVisible")
                font: Theme.text.bodySmall
                color: Theme.scheme.onSurfaceVariant
            }
            ThreadComposer {
                width: parent.width
                thread: sheet.controller
                hintKey: "gv2CommentHint"
                fieldName: "comment-field"
                sendName: "comment-send"
                maxLines: 5
                simple: sheet.simple
            }
        }
    }

    SnackBar {
        id: snack
        objectName: "comments-snack"
        Timer { running: snack.visible; interval: 3000; onTriggered: snack.close() }
    }
}
