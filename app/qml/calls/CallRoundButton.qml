import QtQuick
import QtQuick.Templates as T
import Orlind.Design

// A circular call control with its label under it.
T.Button {
    id: control
    property color fill: Theme.scheme.inverseSurface
    property color glyph: Theme.scheme.onPrimary
    property string iconName: "phone"
    property real iconRotation: 0
    property bool big: false
    property color labelColor: Theme.scheme.onSurface
    readonly property real diameter: big ? 84 : 72
    implicitWidth: Math.max(diameter, label.implicitWidth)
    implicitHeight: diameter + 8 + label.implicitHeight
    Accessible.name: text

    contentItem: Item {}
    // The circle and the label, made with the button rather than deferred: its size
    // follows the label.
    background: face
    Item {
        id: face
        Rectangle {
            id: circle
            anchors.horizontalCenter: parent.horizontalCenter
            width: control.diameter
            height: width
            radius: width / 2
            color: control.pressed ? Qt.darker(control.fill, 1.2) : control.fill
            Image {
                anchors.centerIn: parent
                width: control.diameter / 2.6
                height: width
                rotation: control.iconRotation
                sourceSize.width: width; sourceSize.height: height
                source: "image://icon/chats/icons/" + control.iconName + "?color=" + control.glyph.toString().substring(1)
            }
        }
        Text {
            id: label
            textFormat: Text.PlainText
            anchors.top: circle.bottom
            anchors.topMargin: 8
            anchors.horizontalCenter: parent.horizontalCenter
            width: Math.min(implicitWidth, control.diameter * 1.8)
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            text: control.text
            color: control.labelColor
            font.pixelSize: 14
        }
    }
}
