import QtQuick
import Orlind.Design

// A small turning arc (the given size, a thin stroke).
Item {
    id: root
    property real size: 24
    property real stroke: 2
    property color color: Theme.scheme.primary
    implicitWidth: size
    implicitHeight: size
    Canvas {
        id: arc
        anchors.fill: parent
        onPaint: {
            const ctx = getContext("2d")
            ctx.reset()
            ctx.lineWidth = root.stroke
            ctx.strokeStyle = root.color
            ctx.beginPath()
            ctx.arc(width / 2, height / 2, (width - root.stroke) / 2, 0, Math.PI * 1.5)
            ctx.stroke()
        }
        RotationAnimator on rotation {
            from: 0; to: 360; duration: 1000; loops: Animation.Infinite; running: root.visible
        }
    }
}
