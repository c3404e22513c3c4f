import QtQuick
import Orlind.Design

// The error line under a field: up to three lines in the error colour.
Text {
    textFormat: Text.PlainText
    property string message: ""
    property string note: ""
    visible: text.length > 0
    width: parent ? parent.width : implicitWidth
    text: message.length > 0 ? message : note
    maximumLineCount: 3
    wrapMode: Text.WordWrap
    elide: Text.ElideRight
    font: Theme.text.bodySmall
    color: message.length > 0 ? Theme.scheme.error : Theme.scheme.onSurfaceVariant
}
