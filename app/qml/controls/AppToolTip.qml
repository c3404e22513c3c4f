import QtQuick
import QtQuick.Templates as T
import Orlind.Design

// A tooltip in the theme's colours. A press on what it explains hides it: the press has
// answered the question, and the tip comes back only with the next hover.
T.ToolTip {
    id: control
    // What is pressed: the item the tip belongs to, unless it names another (a mouse area).
    property Item presser: parent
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
        opacity: control.pressedWhileShown ? 0 : 1
        textFormat: Text.PlainText
        text: control.text
        font: control.font
        color: Theme.tokens.tooltipText
        wrapMode: Text.Wrap
    }
    background: Rectangle {
        opacity: control.pressedWhileShown ? 0 : 1
        radius: Theme.tokens.tooltipRadius
        color: Theme.tokens.tooltipBackground
    }
    // Pressed since the pointer came: the tip stays out of sight until the pointer leaves. A
    // press within the tip's delay counts too, or the tip would come up after the click.
    property bool pressedWhileShown: false
    function isDown(item, key = "pressed") { return !!item && !!item[key] }
    onClosed: pressedWhileShown = false
    Connections {
        target: control.presser
        ignoreUnknownSignals: true
        function onPressedChanged() { if (control.isDown(control.presser)) control.pressedWhileShown = true }
        // The pointer coming or going starts anew (a mouse area's or a control's hover).
        function onContainsMouseChanged() { control.pressedWhileShown = false }
        function onHoveredChanged() { control.pressedWhileShown = false }
    }
}
