import QtQuick
import QtQuick.Templates as T
import Orlind.Design

// A filled field that takes line breaks and grows with its text, with a
// floating label, held to `maxLength` characters.
T.TextArea {
    id: control
    property string label: ""
    property int maxLength: 0
    signal edited(string text)
    implicitWidth: 200
    implicitHeight: Math.max(56, contentHeight + topPadding + bottomPadding)
    leftPadding: Theme.tokens.textFieldPaddingH
    rightPadding: Theme.tokens.textFieldPaddingH
    topPadding: Theme.tokens.textFieldPaddingV + 8
    bottomPadding: Theme.tokens.textFieldPaddingV
    readonly property bool floating: activeFocus || length > 0 || preeditText.length > 0
    font: Theme.text.bodyLarge
    color: Theme.scheme.onSurface
    selectionColor: Design.alpha(Theme.scheme.primary, 0.3)
    selectedTextColor: Theme.scheme.onSurface
    wrapMode: TextEdit.Wrap
    onTextChanged: {
        if (maxLength > 0 && length > maxLength) {
            remove(maxLength, length)
            return
        }
        edited(text)
    }
    Text {
        textFormat: Text.PlainText
        x: control.leftPadding
        y: control.floating ? 6 : (control.height - height) / 2
        text: control.label
        font: control.floating ? Theme.text.bodySmall : control.font
        color: control.activeFocus ? Theme.scheme.primary : Theme.scheme.onSurfaceVariant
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
