import QtQuick
import Orlind.Design
import Orlind.Controls
import Orlind.Chats
import Orlind.Groups
import Orlind.Safety
import Orlind.Profile
import "../../qml/screens/MenuPlace.js" as MenuPlace
import Orlind.App

// A message's menu as a popup at the pointer (right click, the hover button), above or
// below the message it is about.
Item {
    id: menuPopup
    // What the menu offers (the page controller's menuFor).
    required property var info
    signal reacted(string emoji)
    signal chosen(string action)
    signal moreReactionsAsked()
    visible: false
    property real atX: 0
    property real atY: 0
    // The message's bubble in this item's coordinates; empty when it is not in sight.
    property rect around: Qt.rect(0, 0, 0, 0)
    readonly property real panelWidth: 328
    readonly property real panelHeight: popupMenu.implicitHeight + 16
    readonly property var place: MenuPlace.known(around)
                                 ? MenuPlace.beside(around, panelHeight, height, 4, 8) : null
    function open() { visible = true; popupPanel.forceActiveFocus() }
    function close() { visible = false }
    MouseArea { anchors.fill: parent; onClicked: menuPopup.close() }
    Rectangle {
        id: popupPanel
        objectName: "message-popup"
        x: Math.max(8, Math.min(menuPopup.atX, menuPopup.width - width - 8))
        y: menuPopup.place ? menuPopup.place.y
                           : Math.max(8, Math.min(menuPopup.atY, menuPopup.height - height - 8))
        width: menuPopup.panelWidth
        height: menuPopup.place ? menuPopup.place.height : menuPopup.panelHeight
        radius: Theme.tokens.popupMenuRadius
        color: Theme.tokens.popupMenuColor
        border.width: 1
        border.color: Design.alpha(Theme.scheme.outlineVariant, 0.6)
        Keys.onEscapePressed: menuPopup.close()
        MouseArea { anchors.fill: parent }
        // Scrolls when the room beside the message is shorter than the menu.
        Flickable {
            anchors.fill: parent
            anchors.margins: 8
            contentHeight: popupMenu.implicitHeight
            interactive: contentHeight > height
            clip: interactive
            MessageMenu {
                id: popupMenu
                width: parent.width
                info: menuPopup.info
                popup: true
                onReacted: (emoji) => menuPopup.reacted(emoji)
                onChosen: (action) => menuPopup.chosen(action)
                onMoreReactionsAsked: menuPopup.moreReactionsAsked()
            }
        }
    }
}
