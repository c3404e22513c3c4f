pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Templates as T
import Orlind.Design

// A round control of the group call with its label under it; `glyphSource` is the tinted
// icon's path under the app's QML ("calls/icons/mic_off").
T.Button {
    id: control
    property color fill: Theme.scheme.primary
    property color glyph: Theme.scheme.onPrimary
    property string glyphSource: "chats/icons/mic"
    property real diameter: 72
    property color labelColor: Theme.scheme.onSurface
    implicitWidth: Math.max(control.diameter, label.implicitWidth)
    implicitHeight: control.diameter + 8 + label.implicitHeight
    Accessible.role: Accessible.Button
    Accessible.name: control.text
    Accessible.checkable: control.checkable
    Accessible.checked: control.checked

    contentItem: Item {}
    // The circle and the label, made with the button rather than deferred: its size follows
    // the label.
    background: face
    Item {
        id: face
        Rectangle {
            id: circle
            anchors.horizontalCenter: parent.horizontalCenter
            width: Math.min(control.diameter, control.width)
            height: width
            radius: width / 2
            color: control.pressed ? Qt.darker(control.fill, 1.2) : control.fill
            Image {
                anchors.centerIn: parent
                width: circle.width * 0.45
                height: width
                sourceSize.width: width
                sourceSize.height: height
                source: "image://icon/" + control.glyphSource + "?color=" + control.glyph.toString().substring(1)
            }
        }
        Text {
            id: label
            anchors.top: circle.bottom
            anchors.topMargin: 8
            anchors.horizontalCenter: parent.horizontalCenter
            width: Math.min(implicitWidth, Math.max(control.width, control.diameter * 1.8))
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            textFormat: Text.PlainText
            text: control.text
            color: control.labelColor
            font: Theme.text.labelLarge
        }
    }
}
