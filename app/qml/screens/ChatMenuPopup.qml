pragma ComponentBehavior: Bound
import QtQuick
import Orlind.Base
import Orlind.Design
import Orlind.Controls
import Orlind.Chats
import Orlind.Groups
import Orlind.Safety
import Orlind.Profile
import Orlind.App

// The chat menu: every entry of this chat's kind and state, in its order;
// the header carries out what it can, the page opens the rest.
Item {
    id: chatMenu
    required property ChatHeader chatHeader
    // Where the popup's top edge stands (just under the header).
    required property real popupTop
    // What the page opens for the entry picked: "timer", "delete", "block", "unblock", "report" or "wallpaper".
    signal asked(string what)
    visible: false
    // Open, it takes the keys: Escape closes it.
    function open() { visible = true; menuPanel.forceActiveFocus() }
    function close() { visible = false }
    function pick(key) {
        close()
        const next = chatMenu.chatHeader.chatMenuChosen(key)
        if (next.length > 0) chatMenu.asked(next)
    }
    MouseArea { anchors.fill: parent; onClicked: chatMenu.close() }
    Rectangle {
        id: menuPanel
        objectName: "chat-menu-popup"
        Keys.onEscapePressed: chatMenu.close()
        anchors.right: parent.right
        anchors.rightMargin: 8
        y: chatMenu.popupTop
        width: 240
        // A short window scrolls the entries instead of cutting them off.
        height: Math.min(chatMenuColumn.implicitHeight + 16, chatMenu.height - y - 8)
        radius: Theme.tokens.popupMenuRadius
        color: Theme.tokens.popupMenuColor
        border.width: 1
        border.color: Design.alpha(Theme.scheme.outlineVariant, 0.6)
        MouseArea { anchors.fill: parent }
        Flickable {
            anchors.fill: parent
            anchors.topMargin: 8
            anchors.bottomMargin: 8
            contentHeight: chatMenuColumn.implicitHeight
            interactive: contentHeight > height
            boundsBehavior: Flickable.StopAtBounds
            clip: true
            Column {
                id: chatMenuColumn
                width: parent.width
                Repeater {
                    model: chatMenu.chatHeader.chatMenu
                    Rectangle {
                        // The entry's roles: key, text (a catalogue key), enabled.
                        required property var model
                        objectName: model.key
                        width: parent.width
                        height: 48
                        color: entryHover.hovered ? Theme.tokens.hoverColor : "transparent"
                        opacity: model.enabled === false ? 0.38 : 1
                        Text {
                            x: 16
                            anchors.verticalCenter: parent.verticalCenter
                            text: Texts.text(L10n, parent.model.text)
                            font: Theme.tokens.popupMenuText
                            textFormat: Text.PlainText
                            color: Theme.scheme.onSurface
                        }
                        HoverHandler { id: entryHover }
                        MouseArea {
                            anchors.fill: parent
                            enabled: parent.model.enabled !== false
                            onClicked: chatMenu.pick(parent.model.key)
                        }
                    }
                }
            }
        }
    }
}
