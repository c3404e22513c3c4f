import QtQuick
import Orlind.Base
import Orlind.Design
import Orlind.Controls

// Every emoji to react with: a dialog 400 px wide under its title in a wide
// window, else a sheet holding the panel alone. A pick closes it.
Item {
    id: root
    property bool simple: false
    property string title: Texts.text(L10n, "moreReactions")
    readonly property bool wide: width >= 600
    signal picked(string emoji)

    visible: false
    z: 22
    function open() { panel.category = 1; visible = true; card.forceActiveFocus() }
    function close() { visible = false }

    Rectangle {
        anchors.fill: parent
        color: Design.alpha(Theme.scheme.scrim, 0.32)
        MouseArea { anchors.fill: parent; onClicked: root.close() }
    }
    Rectangle {
        id: card
        objectName: root.wide ? "emoji-picker-dialog" : "emoji-picker-sheet"
        width: root.wide ? 400 : root.width
        height: (root.wide ? title.height + 16 : 16) + panel.height + 16
        x: (root.width - width) / 2
        y: root.wide ? (root.height - height) / 2 : root.height - height
        radius: Theme.tokens.dialogRadius
        color: Theme.scheme.surfaceContainerLow
        Keys.onEscapePressed: root.close()
        MouseArea { anchors.fill: parent }
        Text {
            id: title
            textFormat: Text.PlainText
            objectName: "emoji-picker-title"
            visible: root.wide
            x: 24
            y: 16
            width: parent.width - 48
            text: root.title
            font: Theme.tokens.dialogTitle
            color: Theme.tokens.dialogTitleColor
        }
        EmojiPanel {
            id: panel
            y: root.wide ? title.y + title.height + 8 : 16
            width: parent.width
            height: root.simple ? 420 : 360
            large: root.simple
            recents: AppWide.emojiRecents
            onPicked: (emoji) => { root.close(); root.picked(emoji) }
        }
    }
}
