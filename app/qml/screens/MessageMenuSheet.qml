import QtQuick
import Orlind.Design
import Orlind.Controls
import Orlind.Chats
import Orlind.Groups
import Orlind.Safety
import Orlind.Profile
import "../../qml/screens/MenuPlace.js" as MenuPlace
import Orlind.App

// A message's menu as a sheet from the bottom edge (simple mode, long presses), or from the
// top edge when the message stands where the sheet would cover it.
Item {
    id: menuSheet
    // What the menu offers (the page controller's menuFor).
    required property var info
    required property bool simple
    signal reacted(string emoji)
    signal chosen(string action)
    signal moreReactionsAsked()
    visible: false
    // The message's bubble in this item's coordinates; empty when it is not in sight.
    property rect around: Qt.rect(0, 0, 0, 0)
    readonly property real wanted: Math.min(height * 0.85, sheetMenu.implicitHeight + 44)
    readonly property var place: MenuPlace.known(around) ? MenuPlace.beside(around, wanted, height, 8, 0) : null
    function open() { visible = true; sheetPanel.forceActiveFocus() }
    function close() { visible = false }
    ChatScrim { onDismissed: menuSheet.close() }
    Rectangle {
        id: sheetPanel
        objectName: "message-sheet"
        width: Math.min(parent.width, 640)
        height: menuSheet.place ? menuSheet.place.height : menuSheet.wanted
        anchors.horizontalCenter: parent.horizontalCenter
        y: menuSheet.place && !menuSheet.place.below ? 0 : parent.height - height
        radius: Theme.tokens.sheetRadius
        color: Theme.tokens.sheetBackground
        Keys.onEscapePressed: menuSheet.close()
        MouseArea { anchors.fill: parent }  // taps on the panel stay in it
        Rectangle {
            width: 32; height: 4; radius: 2
            anchors.horizontalCenter: parent.horizontalCenter
            y: 12
            color: Theme.scheme.onSurfaceVariant
            opacity: 0.4
        }
        Flickable {
            anchors.fill: parent
            anchors.topMargin: 28
            anchors.bottomMargin: 16
            contentHeight: sheetMenu.implicitHeight
            interactive: contentHeight > height
            clip: true
            MessageMenu {
                id: sheetMenu
                width: parent.width
                info: menuSheet.info
                simple: menuSheet.simple
                large: menuSheet.simple
                onReacted: (emoji) => menuSheet.reacted(emoji)
                onChosen: (action) => menuSheet.chosen(action)
                onMoreReactionsAsked: menuSheet.moreReactionsAsked()
            }
        }
    }
}
