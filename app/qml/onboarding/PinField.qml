import QtQuick
import Orlind.Design
import Orlind.Controls

// The registration PIN entry: obscured, digits only (at most 12), centred in
// large type, with its label, an explanation and an error line.
Column {
    id: root
    property alias text: input.text
    property string label: ""
    property string explanation: ""
    property string error: ""
    property bool autofocus: false
    property alias field: input
    signal submitted(string text)
    signal edited(string text)
    width: parent ? parent.width : 320
    spacing: 4

    AppTextField {
        id: input
        objectName: root.objectName + "-input"
        width: parent.width
        placeholderText: root.label
        echoMode: TextInput.Password
        passwordCharacter: "•"
        horizontalAlignment: TextInput.AlignHCenter
        font.pixelSize: 24
        font.letterSpacing: 8
        maximumLength: 12
        inputMethodHints: Qt.ImhDigitsOnly | Qt.ImhNoPredictiveText | Qt.ImhSensitiveData | Qt.ImhNoAutoUppercase
        validator: RegularExpressionValidator { regularExpression: /[0-9]{0,12}/ }
        focus: root.autofocus
        onTextEdited: root.edited(text)
        onAccepted: root.submitted(text)
    }
    Text {
        textFormat: Text.PlainText
        visible: root.explanation.length > 0 && root.error.length === 0
        width: parent.width
        text: root.explanation
        maximumLineCount: 2
        wrapMode: Text.WordWrap
        elide: Text.ElideRight
        font: Theme.text.bodySmall
        color: Theme.scheme.onSurfaceVariant
    }
    Text {
        textFormat: Text.PlainText
        objectName: root.objectName + "-error"
        visible: root.error.length > 0
        width: parent.width
        text: root.error
        maximumLineCount: 3
        wrapMode: Text.WordWrap
        elide: Text.ElideRight
        font: Theme.text.bodySmall
        color: Theme.scheme.error
    }
}
