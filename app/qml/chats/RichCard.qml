import QtQuick
import Orlind.Design

// The card a poll, checklist or contact card stands in: the colour set's card
// colour and border, corner radius 16 and the bubble's shadow. Its content sets
// the height.
Item {
    id: card
    default property alias content: inner.data
    property real padding: 12
    // Drawn wider (live location): a border in the primary colour.
    property bool accent: false
    implicitHeight: inner.childrenRect.height + 2 * padding

    Rectangle {  // the bubble's shadow, below the card
        anchors.fill: parent
        anchors.topMargin: Theme.chat.bubbleShadowOffsetY
        anchors.bottomMargin: -Theme.chat.bubbleShadowOffsetY
        radius: 16
        color: Design.alpha(Theme.chat.bubbleShadowColor, Math.min(1, Theme.chat.shadowAlpha * 2))
        visible: Theme.chat.shadowAlpha > 0
    }
    Rectangle {
        objectName: "rich-card-surface"
        anchors.fill: parent
        radius: 16
        color: Theme.tokens.cardColor
        border.width: card.accent ? 2 : 1
        border.color: card.accent ? Theme.scheme.primary : Design.alpha(Theme.scheme.outlineVariant, 0.8)
    }
    Item {
        id: inner
        x: card.padding
        y: card.padding
        width: card.width - 2 * card.padding
    }
}
