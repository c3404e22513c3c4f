import QtQuick
import Orlind.Base
import Orlind.Design
import Orlind.Controls

// The mark of a bot beside its name: the bot glyph in a small tinted box.
Rectangle {
    id: badge
    objectName: "bot-badge"
    property real size: 14
    width: glyph.width + 4
    height: glyph.height + 4
    radius: 4
    color: Design.alpha(Theme.scheme.primary, 0.12)
    Accessible.role: Accessible.Graphic
    Accessible.name: Texts.text(L10n, "botBadge")
    BotGlyph {
        id: glyph
        anchors.centerIn: parent
        size: badge.size
        color: Theme.scheme.primary
    }
    HoverHandler { id: hover }
    AppToolTip { visible: hover.hovered; text: badge.Accessible.name }
}
