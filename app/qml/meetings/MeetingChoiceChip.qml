import QtQuick
import QtQuick.Templates as T
import Orlind.Design

// A choice chip: outlined, filled with the secondary container when selected.
T.AbstractButton {
    id: chip
    property bool selected: false
    implicitWidth: implicitContentWidth + 32
    implicitHeight: 32
    opacity: enabled ? 1 : 0.38
    contentItem: Text {
        textFormat: Text.PlainText
        text: chip.text
        font: Theme.text.labelLarge
        color: chip.selected ? Theme.scheme.onSecondaryContainer : Theme.scheme.onSurfaceVariant
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
    }
    background: Rectangle {
        radius: 8
        color: chip.selected ? Theme.scheme.secondaryContainer
             : chip.hovered ? Design.alpha(Theme.scheme.onSurface, 0.08) : "transparent"
        border.width: chip.selected ? 0 : 1
        border.color: Theme.scheme.outline
    }
}
