pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Templates as T
import Orlind.Base
import Orlind.Design
import Orlind.Controls
import Orlind.Groups

// Under a channel's post: the reactions of the channel's palette, the view
// count and the way into the comments. Showing it counts the post as seen,
// unless it is the reader's own.
Column {
    id: root
    property string chatId: ""
    property string postId: ""
    property bool own: false
    property string title: ""
    property bool simple: false
    signal commentsAsked()
    objectName: "post-footer-" + postId
    width: Math.min(parent ? parent.width : 440, 440)
    spacing: 6
    function fmt(key, args) { return L10n ? L10n.live.format(key, args) : "" }
    readonly property string commentsLabel: controller.comments < 1 ? Texts.text(L10n, "gv2Comment")
                                                                    : root.fmt("gv2CommentsCount", [controller.comments])
    function snack(key) { failedSnack.text = Texts.text(L10n, key); failedSnack.open() }

    PostFooterController {
        id: controller
        chatId: root.chatId
        postId: root.postId
        own: root.own
        onFailed: (key) => root.snack(key)
    }
    // after the first frame, and only while the footer is still there
    Timer { id: seenTimer; interval: 0; running: true; onTriggered: controller.markSeen() }
    // a reused footer shown for another post is a new showing of that post
    onPostIdChanged: seenTimer.restart()

    Item {
        width: parent.width
        height: Math.max(chips.height, views.height)
        Flow {
            id: chips
            width: parent.width - (views.visible ? views.width + 8 : 0)
            spacing: 6
            Repeater {
                model: controller.chips
                T.AbstractButton {
                    id: chip
                    required property var model
                    objectName: "post-reaction-" + root.postId + "-" + model.emoji
                    height: root.simple ? 38 : 30
                    width: implicitContentWidth + 20
                    Accessible.name: model.emoji + " " + model.count
                    background: Rectangle {
                        radius: height / 2
                        color: chip.model.mine ? Theme.scheme.primaryContainer : Theme.scheme.surfaceContainerHigh
                        border.width: 1
                        border.color: chip.model.mine ? Theme.scheme.primary : Theme.scheme.outlineVariant
                    }
                    contentItem: Text {
                        textFormat: Text.PlainText
                        text: chip.model.emoji + " " + chip.model.count
                        horizontalAlignment: Text.AlignHCenter
                        verticalAlignment: Text.AlignVCenter
                        font.pixelSize: root.simple ? 18 : 14
                        color: chip.model.mine ? Theme.scheme.onPrimaryContainer : Theme.scheme.onSurface
                    }
                    onClicked: controller.react(model.emoji)
                }
            }
            IconButton {
                id: addReaction
                objectName: "post-add-reaction-" + root.postId
                width: root.simple ? 42 : 32
                height: width
                padding: 4
                icon.source: "image://icon/chats/icons/add_reaction?color=" + Theme.scheme.onSurfaceVariant.toString().substring(1)
                icon.width: root.simple ? 26 : 20
                icon.height: root.simple ? 26 : 20
                Accessible.name: Texts.text(L10n, "gv2AddReaction")
                AppToolTip { visible: addReaction.hovered; text: Texts.text(L10n, "gv2AddReaction") }
                onClicked: paletteSheet.open()
            }
        }
        Row {
            id: views
            objectName: "post-views-" + root.postId
            visible: controller.viewsOn
            anchors.right: parent.right
            y: 6
            spacing: 4
            Accessible.role: Accessible.StaticText
            Accessible.name: root.fmt("gv2ViewsSemantics", [controller.views])
            TintedIcon {
                anchors.verticalCenter: parent.verticalCenter
                size: root.simple ? 20 : 16
                name: "visibility"
                tint: Theme.scheme.onSurfaceVariant
            }
            Text {
                textFormat: Text.PlainText
                anchors.verticalCenter: parent.verticalCenter
                text: controller.views
                font.pixelSize: root.simple ? 16 : Theme.text.labelMedium.pixelSize
                color: Theme.scheme.onSurfaceVariant
            }
            HoverHandler { id: viewsHover }
            AppToolTip { visible: viewsHover.hovered; text: Texts.text(L10n, "gv2ViewsHint") }
        }
    }

    T.AbstractButton {
        id: commentsButton
        objectName: "post-comments-" + root.postId
        visible: controller.commentsOn
        width: parent.width
        height: root.simple ? 52 : 40
        Accessible.name: root.commentsLabel
        background: Rectangle {
            radius: 12
            color: commentsButton.pressed ? Design.alpha(Theme.scheme.primary, 0.16) : Design.alpha(Theme.scheme.primary, 0.08)
        }
        contentItem: PostCommentsContent {
            names: controller.commenters
            text: root.commentsLabel
            postId: root.postId
            simple: root.simple
        }
        onClicked: root.commentsAsked()
    }

    // The palette: a chosen emoji is reacted with; closing chooses nothing.
    BottomSheet {
        id: paletteSheet
        parent: T.Overlay.overlay
        modal: true
        height: parent ? Math.min(implicitHeight, parent.height) : implicitHeight
        // Slides all the way in and out (a drawer without transitions stays at its edge).
        enter: Transition { NumberAnimation { property: "position"; to: 1; duration: 150 } }
        exit: Transition { NumberAnimation { property: "position"; to: 0; duration: 150 } }
        contentItem: Column {
            spacing: 12
            Text {
                text: Texts.text(L10n, "gv2AddReaction")
                font: Theme.text.titleMedium
                color: Theme.scheme.onSurface
            }
            Flow {
                width: parent.width
                spacing: 4
                Repeater {
                    model: controller.palette
                    PalettePickButton {
                        required property string modelData
                        objectName: "palette-" + modelData
                        emoji: modelData
                        simple: root.simple
                        onClicked: {
                            paletteSheet.close()
                            controller.react(modelData)
                        }
                    }
                }
            }
        }
    }

    SnackBar {
        id: failedSnack
        objectName: "post-snack"
        Timer { running: failedSnack.visible; interval: 3000; onTriggered: failedSnack.close() }
    }
}
