import QtQuick
import Orlind.Design

// A small spinning arc while something loads.
Item {
    id: root
    objectName: "loading-indicator"
    implicitWidth: 36
    implicitHeight: 36
    Rectangle {
        anchors.fill: parent
        radius: width / 2
        color: "transparent"
        border.width: 3
        border.color: Design.alpha(Theme.scheme.primary, 0.25)
    }
    Rectangle {
        width: 8
        height: 8
        radius: 4
        color: Theme.scheme.primary
        x: parent.width / 2 - 4
        y: -1
    }
    RotationAnimation on rotation {
        running: root.visible
        from: 0
        to: 360
        duration: 900
        loops: Animation.Infinite
    }
}
