import QtQuick
import QtQuick.Templates as T
import Orlind.Design

T.Button {
    id: control
    implicitWidth: Math.max(Theme.tokens.buttonMinWidth, implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(Theme.tokens.buttonHeight, implicitContentHeight + topPadding + bottomPadding)
    leftPadding: Theme.tokens.buttonPaddingH
    rightPadding: Theme.tokens.buttonPaddingH
    font: Theme.tokens.buttonText
    opacity: enabled ? 1 : 0.38

    contentItem: Text {
        textFormat: Text.PlainText
        text: control.text
        font: control.font
        color: Theme.scheme.primary
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }
    // Stadium without a side, as the theme asks; hover and press tint it.
    background: Rectangle {
        radius: height / 2
        color: control.pressed ? Design.alpha(Theme.scheme.primary, 0.12)
             : control.hovered ? Design.alpha(Theme.scheme.primary, 0.08)
             : Theme.scheme.surfaceContainerHigh
        FocusMark { control: control; offset: 0 }
    }
}
