import QtQuick
import QtQuick.Templates as T
import Orlind.Design

// Filled stadium button; `tonal` uses the secondary container instead of primary.
T.Button {
    id: control
    property bool tonal: false
    // For an action that destroys something: the theme's error colour.
    property bool danger: false
    readonly property color fill: danger ? Theme.scheme.error : tonal ? Theme.scheme.secondaryContainer : Theme.scheme.primary
    readonly property color ink: danger ? Theme.scheme.onError : tonal ? Theme.scheme.onSecondaryContainer : Theme.scheme.onPrimary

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
        color: control.ink
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }
    background: Rectangle {
        radius: height / 2
        color: control.fill
        Rectangle {
            anchors.fill: parent
            radius: parent.radius
            color: control.ink
            opacity: control.pressed ? 0.12 : (control.hovered ? 0.08 : 0)
        }
        FocusMark { control: control }
    }
}
