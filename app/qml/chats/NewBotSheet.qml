import QtQuick
import QtQuick.Templates as T
import Orlind.Base
import Orlind.Design
import Orlind.Controls
import Orlind.Chats

// A bot for a project folder on one of the person's computers, asked for in
// the chat with that computer's bot channel. `ask()` opens it; each opening
// starts over with the chat list.
BottomSheet {
    id: sheet
    parent: T.Overlay.overlay
    height: parent ? Math.min(implicitHeight, parent.height) : implicitHeight
    enter: Transition { NumberAnimation { property: "position"; to: 1; duration: 150 } }
    exit: Transition { NumberAnimation { property: "position"; to: 0; duration: 150 } }
    function ask() { loader.active = false; loader.active = true; open() }
    onClosed: loader.active = false
    function hex(c) { return c.toString().substring(1) }
    function openChat(id) { close(); AppWide.router.go(ChatTexts.chatLocation(id)) }

    // The sheet's one child, which sizes it (an id inside a deferred contentItem
    // would make it immediate); it takes the room the sheet has.
    Loader {
        id: loader
        width: sheet.availableWidth
        height: sheet.availableHeight
        active: false
        source: "NewBotSheetBody.qml"
        Connections {
            target: loader.item
            function onChatChosen(id) { sheet.openChat(id) }
            function onCloseAsked() { sheet.close() }
        }
    }
}
