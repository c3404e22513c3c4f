pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Templates as T
import Orlind.Design
import Orlind.Controls
import Orlind.Groups
import Orlind.Chats

// An admin's invite link: copy, share, QR code, and a new link in its place.
// `ask(chatId, name)` opens it; each opening asks for the link once.
BottomSheet {
    id: sheet
    objectName: "invite-sheet"
    property string chatId: ""
    property string groupName: ""
    parent: T.Overlay.overlay
    height: parent ? Math.min(implicitHeight, parent.height) : implicitHeight
    enter: Transition { NumberAnimation { property: "position"; to: 1; duration: 150 } }
    exit: Transition { NumberAnimation { property: "position"; to: 0; duration: 150 } }
    // Whether the content is there: it is made anew on each opening.
    property bool live: false
    onClosed: live = false
    function ask(id, name) {
        chatId = id
        groupName = name
        live = false
        live = true
        open()
    }

    contentItem: ComponentSlot {
        // A fresh controller per opening.
        active: sheet.live
        fill: true
        implicitWidth: item ? item.implicitWidth : 0
        implicitHeight: item ? item.implicitHeight : 0
        component: InviteLinkContent {
            implicitWidth: sheet.availableWidth
            chatId: sheet.chatId
            groupName: sheet.groupName
        }
    }
}
