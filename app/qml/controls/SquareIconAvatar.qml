import QtQuick
import Orlind.Design

// The avatar's rounded square holding an icon instead of initials.
Rectangle {
    id: root
    property real halfSide: 20
    property color background: Theme.scheme.primaryContainer
    property color foreground: Theme.scheme.onPrimaryContainer
    property url iconSource: ""
    implicitWidth: 2 * halfSide
    implicitHeight: 2 * halfSide
    radius: Design.avatarCorners(halfSide)
    color: background
    Image {
        anchors.centerIn: parent
        width: root.halfSide
        height: root.halfSide
        sourceSize.width: width
        sourceSize.height: height
        source: root.iconSource
    }
}
