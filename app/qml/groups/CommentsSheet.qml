pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Templates as T
import Orlind.Base
import Orlind.Design
import Orlind.Controls
import Orlind.Groups
import Orlind.Chats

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

    contentItem: CommentsSheetContent {
        implicitHeight: (sheet.parent ? sheet.parent.height : 600) * 0.75 - sheet.topPadding - sheet.bottomPadding
        controller: sheet.controller
        title: sheet.title
        simple: sheet.simple
    }

    SnackBar {
        id: snack
        objectName: "comments-snack"
        Timer { running: snack.visible; interval: 3000; onTriggered: snack.close() }
    }
}
