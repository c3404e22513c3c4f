pragma ComponentBehavior: Bound
import QtQuick
import Orlind.Base
import Orlind.Design
import Orlind.Controls

// What the message menu shows, in the sheet and in the popup alike: the
// reaction row when offered, then one row per action.
Column {
    id: menu
    objectName: "message-menu"
    property var info: ({})      // the page's menuFor() answer
    property bool simple: false
    property bool large: false   // the sheet in simple mode
    property bool popup: false
    signal reacted(string emoji)
    signal chosen(string action)
    signal moreReactionsAsked()
    spacing: 0

    ReactionBar {
        visible: !!menu.info.reactions
        width: menu.width
        simple: menu.large
        current: menu.info.current || ""
        choices: menu.info.palette || []
        bottomPadding: 8
        onPicked: (emoji) => menu.reacted(emoji)
        onMoreAsked: menu.moreReactionsAsked()
    }
    Repeater {
        model: menu.info.items || []
        Rectangle {
            id: row
            required property var modelData
            objectName: "action-" + modelData.name
            width: menu.width
            height: menu.large ? 60 : 48
            color: hover.hovered ? Theme.tokens.hoverColor : "transparent"
            Accessible.role: Accessible.MenuItem
            Accessible.name: label.text
            TintedIcon {
                id: icon
                x: 12
                anchors.verticalCenter: parent.verticalCenter
                size: menu.large ? 28 : 22
                name: row.modelData.icon
                tint: row.modelData.name === "delete" ? Theme.scheme.error : Theme.scheme.onSurfaceVariant
            }
            Text {
                id: label
                textFormat: Text.PlainText
                anchors.left: icon.right
                anchors.leftMargin: 16
                anchors.right: parent.right
                anchors.rightMargin: 12
                anchors.verticalCenter: parent.verticalCenter
                text: Texts.text(L10n, row.modelData.label)
                font: menu.large ? Theme.text.titleMedium : Theme.text.bodyLarge
                color: row.modelData.name === "delete" ? Theme.scheme.error : Theme.scheme.onSurface
                wrapMode: Text.Wrap
                maximumLineCount: menu.popup ? 2 : 3
                elide: Text.ElideRight
            }
            HoverHandler { id: hover }
            MouseArea { anchors.fill: parent; onClicked: menu.chosen(row.modelData.name) }
        }
    }
}
