import QtQuick
import Orlind.Design

// The peer's portrait: a circle with the name's first letter.
Rectangle {
    property string name
    width: 128
    height: 128
    radius: 64
    color: Theme.scheme.primary
    Text {
        textFormat: Text.PlainText
        anchors.centerIn: parent
        text: (parent.name || "?").trim().charAt(0).toUpperCase()
        color: Theme.scheme.onPrimary
        font.pixelSize: 56
        font.bold: true
    }
}
