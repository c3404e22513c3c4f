import QtQuick
import QtQuick.Templates as T
import Orlind.Design

T.Button {
    id: control
    implicitWidth: Math.max(56, implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: 56
    padding: 16
    icon.width: 24
    icon.height: 24
    font: Theme.tokens.buttonText
    contentItem: Row {
        spacing: 8
        Image {
            anchors.verticalCenter: parent.verticalCenter
            visible: String(control.icon.source).length > 0
            width: control.icon.width
            height: control.icon.height
            sourceSize.width: width
            sourceSize.height: height
            source: control.icon.source
        }
        Text {
            textFormat: Text.PlainText
            anchors.verticalCenter: parent.verticalCenter
            visible: control.text.length > 0
            text: control.text
            font: control.font
            color: Theme.tokens.fabForeground
        }
    }
    background: Rectangle {
        radius: Theme.tokens.fabRadius
        color: Theme.tokens.fabBackground
        Rectangle {
            anchors.fill: parent
            radius: parent.radius
            color: Theme.tokens.fabForeground
            opacity: control.pressed ? 0.12 : (control.hovered ? 0.08 : 0)
        }
        FocusMark { control: control }
    }
}
