import QtQuick
import QtQuick.Templates as T
import Orlind.Design

T.MenuItem {
    id: control
    implicitWidth: Math.max(112, implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: 48
    leftPadding: 12
    rightPadding: 12
    font: Theme.tokens.popupMenuText
    contentItem: Text {
        textFormat: Text.PlainText
        text: control.text
        font: control.font
        color: Theme.scheme.onSurface
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }
    background: Rectangle {
        color: control.highlighted || control.hovered ? Theme.tokens.hoverColor : "transparent"
    }
}
