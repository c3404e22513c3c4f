import QtQuick
import QtQuick.Templates as T
import Orlind.Design

// Round icon button; `icon.source` is the picture, tinted with `icon.color`.
T.Button {
    id: control
    implicitWidth: Theme.tokens.iconButtonSize
    implicitHeight: Theme.tokens.iconButtonSize
    padding: 8
    icon.width: 24
    icon.height: 24
    icon.color: Theme.scheme.onSurfaceVariant
    // Turns the picture alone: a turned button would be placed elsewhere for a screen reader.
    property real iconRotation: 0
    opacity: enabled ? 1 : 0.38

    contentItem: Item {
        Image {
            anchors.centerIn: parent
            width: control.icon.width
            height: control.icon.height
            source: control.icon.source
            rotation: control.iconRotation
            sourceSize.width: width
            sourceSize.height: height
            visible: status === Image.Ready
        }
    }
    background: Rectangle {
        radius: width / 2
        color: control.pressed ? Design.alpha(Theme.scheme.onSurface, 0.10)
             : control.hovered ? Theme.tokens.iconButtonHover : "transparent"
        FocusMark { control: control; offset: 0 }
    }
}
