import QtQuick
import Orlind.Design
import Orlind.Controls

// An outlined button with an icon before its text, cut with an ellipsis.
OutlinedButton {
    id: control
    property string glyph: ""
    TextMetrics {
        id: metrics
        font: control.font
        text: control.text
    }
    contentItem: Item {
        implicitWidth: 26 + Math.ceil(metrics.advanceWidth)
        implicitHeight: 20
        Image {
            anchors.verticalCenter: parent.verticalCenter
            width: 18
            height: 18
            sourceSize.width: 18
            sourceSize.height: 18
            source: control.glyph ? "image://icon/" + control.glyph + "?color="
                                    + Theme.scheme.primary.toString().substring(1) : ""
        }
        Text {
            anchors.left: parent.left
            anchors.leftMargin: 26
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            textFormat: Text.PlainText
            text: control.text
            font: control.font
            color: Theme.scheme.primary
            elide: Text.ElideRight
        }
    }
}
