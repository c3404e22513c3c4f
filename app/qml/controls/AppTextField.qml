import QtQuick
import QtQuick.Templates as T
import Orlind.Design

// Filled text field with a floating label (`placeholderText`).
T.TextField {
    id: control
    implicitWidth: Math.max(200, contentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(56, contentHeight + topPadding + bottomPadding)
    leftPadding: Theme.tokens.textFieldPaddingH
    rightPadding: Theme.tokens.textFieldPaddingH
    topPadding: Theme.tokens.textFieldPaddingV + (floating ? 8 : 0)
    bottomPadding: Theme.tokens.textFieldPaddingV - (floating ? 0 : 0)
    readonly property bool floating: activeFocus || length > 0 || preeditText.length > 0
    font: Theme.text.bodyLarge
    color: Theme.scheme.onSurface
    selectionColor: Design.alpha(Theme.scheme.primary, 0.3)
    selectedTextColor: Theme.scheme.onSurface
    placeholderTextColor: Theme.scheme.onSurfaceVariant
    verticalAlignment: TextInput.AlignVCenter

    Text {
        textFormat: Text.PlainText
        objectName: "text-field-label"
        x: control.leftPadding
        y: control.floating ? 6 : (control.height - height) / 2
        text: control.placeholderText
        font: control.floating ? Theme.text.bodySmall : control.font
        color: control.activeFocus ? Theme.scheme.primary : control.placeholderTextColor
        visible: text.length > 0
        elide: Text.ElideRight
        width: control.width - control.leftPadding - control.rightPadding
    }
    background: Rectangle {
        radius: Theme.tokens.textFieldRadius
        color: Theme.tokens.textFieldFill
        border.width: control.activeFocus ? Theme.tokens.textFieldFocusedWidth : 0
        border.color: Theme.tokens.textFieldFocusedColor
    }
}
