import QtQuick
import Orlind.Design

// A small turning ring for a step that runs.
Item {
    id: ring
    width: 24
    height: 24
    Rectangle {
        anchors.fill: parent
        radius: width / 2
        color: "transparent"
        border.width: 3
        border.color: Design.alpha(Theme.scheme.primary, 0.25)
    }
    Rectangle {
        width: 6; height: 6; radius: 3
        color: Theme.scheme.primary
        x: parent.width / 2 - 3
        y: 0
    }
    RotationAnimation on rotation {
        from: 0; to: 360; duration: 1000
        loops: Animation.Infinite
        running: ring.parent.visible
    }
}
