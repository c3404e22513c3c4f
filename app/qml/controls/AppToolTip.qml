import QtQuick
import QtQuick.Templates as T
import Orlind.Design

T.ToolTip {
    id: control
    x: parent ? (parent.width - implicitWidth) / 2 : 0
    y: -implicitHeight - 4
    delay: Theme.tokens.tooltipWaitMs
    implicitWidth: Math.min(320, implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(24, implicitContentHeight + topPadding + bottomPadding)
    padding: 8
    topPadding: 4
    bottomPadding: 4
    font: Theme.tokens.tooltipTextStyle
    closePolicy: T.Popup.CloseOnEscape | T.Popup.CloseOnPressOutsideParent | T.Popup.CloseOnReleaseOutsideParent
    contentItem: Text {
        textFormat: Text.PlainText
        text: control.text
        font: control.font
        color: Theme.tokens.tooltipText
        wrapMode: Text.Wrap
    }
    background: Rectangle {
        radius: Theme.tokens.tooltipRadius
        color: Theme.tokens.tooltipBackground
    }
}
