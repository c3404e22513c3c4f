import QtQuick
import Orlind.Design

Rectangle {
    id: root
    property string name: ""
    readonly property real side: Math.min(width, height) > 0 ? Math.min(width, height) : 160
    color: Theme.scheme.surfaceContainerHighest
    implicitWidth: 160
    implicitHeight: 160
    GradientAvatar {
        anchors.centerIn: parent
        name: root.name
        radius: Math.max(28, Math.min(96, 0.3 * root.side))
    }
}
