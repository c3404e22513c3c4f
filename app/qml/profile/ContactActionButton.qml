import QtQuick
import QtQuick.Templates as T
import Orlind.Design
import Orlind.Safety

// One quick action of the contact page: an icon above its label on a tinted tile.
T.AbstractButton {
    id: control
    property string iconName: ""
    property string label: ""
    property bool simple: false
    implicitHeight: Math.max(simple ? 72 : 64, column.implicitHeight + 16)
    implicitWidth: 64
    Accessible.name: label
    background: Rectangle {
        x: 4
        width: control.width - 8
        height: control.height
        radius: 14
        color: Theme.scheme.secondaryContainer
        opacity: control.pressed ? 0.8 : 1
    }
    contentItem: face
    // The icon over the label, made with the button, whose height follows the column's.
    readonly property Item face: Item {
        Column {
            id: column
            anchors.centerIn: parent
            width: parent.width - 16
            spacing: 4
            SafetyIcon {
                anchors.horizontalCenter: parent.horizontalCenter
                size: control.simple ? 28 : 24
                name: control.iconName
                tint: Theme.scheme.onSecondaryContainer
            }
            Text {
                textFormat: Text.PlainText
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                text: control.label
                font: Theme.text.labelLarge
                color: Theme.scheme.onSecondaryContainer
                wrapMode: Text.WordWrap
            }
        }
    }
}
