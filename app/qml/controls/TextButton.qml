import QtQuick
import QtQuick.Templates as T
import Orlind.Design

T.Button {
    id: control
    // The label's colour (the error colour for a destructive action).
    property color ink: Theme.scheme.primary
    implicitWidth: Math.max(Theme.tokens.buttonMinWidth, implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(Theme.tokens.textButtonHeight, implicitContentHeight + topPadding + bottomPadding)
    leftPadding: Theme.tokens.textButtonPaddingH
    rightPadding: Theme.tokens.textButtonPaddingH
    font: Theme.tokens.buttonText
    opacity: enabled ? 1 : 0.38

    contentItem: Text {
        textFormat: Text.PlainText
        text: control.text
        font: control.font
        color: control.ink
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }
    background: Rectangle {
        radius: height / 2
        color: control.pressed ? Design.alpha(control.ink, 0.12)
             : control.hovered ? Design.alpha(control.ink, 0.08) : "transparent"
    }
}
