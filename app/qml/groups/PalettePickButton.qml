import QtQuick
import QtQuick.Templates as T
import Orlind.Design

// An emoji to react with in a post's palette sheet.
T.AbstractButton {
    id: pick
    property string emoji: ""
    property bool simple: false
    width: 56
    height: 56
    Accessible.name: emoji
    background: Rectangle {
        radius: 28
        color: pick.hovered || pick.pressed ? Design.alpha(Theme.scheme.onSurface, 0.08) : "transparent"
    }
    contentItem: Text {
        textFormat: Text.PlainText
        text: pick.emoji
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        font.pixelSize: pick.simple ? 36 : 30
    }
}
