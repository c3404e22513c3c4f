import QtQuick
import QtQuick.Templates as T
import Orlind.Design

// An emoji of the palette editor, tinted while it is in the palette.
T.Button {
    id: chip
    property string emoji: ""
    property bool chosen: false
    checkable: false
    checked: chosen
    implicitWidth: 44
    implicitHeight: 36
    contentItem: Text {
        textFormat: Text.PlainText
        text: chip.emoji
        font.family: Theme.text.bodyLarge.family
        font.pixelSize: 20
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        color: Theme.scheme.onSurface
    }
    background: Rectangle {
        radius: 8
        color: chip.chosen ? Theme.scheme.secondaryContainer : "transparent"
        border.width: chip.chosen ? 0 : 1
        border.color: Theme.scheme.outlineVariant
    }
}
