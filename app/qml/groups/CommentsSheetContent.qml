pragma ComponentBehavior: Bound
import QtQuick
import Orlind.Base
import Orlind.Design
import Orlind.Groups
import Orlind.Chats

// The comments sheet's content: the heading with the post's line, the comments and,
// while the channel takes comments, the composer under them.
Item {
    id: content
    property CommentsController controller: null
    property string title: ""
    property bool simple: false
    objectName: "comments-sheet"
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
            visible: !!content.controller && content.controller.preview.length > 0
            width: parent.width
            text: content.controller ? content.title + ": " + content.controller.preview : ""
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
            visible: !!content.controller && content.controller.count === 0
            anchors.centerIn: parent
            width: parent.width - 32
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: Texts.text(L10n, content.controller && content.controller.commentsOn ? "gv2CommentsEmpty" : "gv2CommentsOff")
            font: Theme.text.bodyLarge
            color: Theme.scheme.onSurfaceVariant
        }
        ListView {
            id: list
            objectName: "comments-list"
            visible: !!content.controller && content.controller.count > 0
            anchors.fill: parent
            model: content.controller ? content.controller.model : null
            boundsBehavior: Flickable.StopAtBounds
            delegate: ThreadBubble {
                required property var model
                width: list.width
                row: model
                keyPrefix: "comment-"
                conversationTitle: content.title
                simple: content.simple
                availableWidth: list.width
            }
        }
    }
    Column {
        id: foot
        anchors.bottom: parent.bottom
        width: parent.width
        visible: !!content.controller && content.controller.commentsOn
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
            thread: content.controller
            hintKey: "gv2CommentHint"
            fieldName: "comment-field"
            sendName: "comment-send"
            maxLines: 5
            simple: content.simple
        }
    }
}
