import QtQuick
import QtQuick.Templates as T
import Orlind.Design

// One round key of the passcode keypad; its picture is given as children, centred
// by themselves.
T.AbstractButton {
    id: key
    property real size: 68
    // Announced to accessibility when not empty.
    property string label: ""
    width: size
    height: size
    opacity: enabled ? 1 : 0.38
    focusPolicy: Qt.NoFocus
    Accessible.role: Accessible.Button
    Accessible.name: label
    background: Rectangle {
        radius: width / 2
        color: Design.alpha(Theme.scheme.surfaceContainerHighest.a > 0 ? Theme.scheme.surfaceContainerHighest
                                                                          : Theme.scheme.surface, 0.6)
        // The ink of a press.
        Rectangle {
            anchors.fill: parent
            radius: width / 2
            color: Theme.scheme.onSurface
            opacity: key.pressed ? 0.12 : 0
            Behavior on opacity { NumberAnimation { duration: 200 } }
        }
    }
}
