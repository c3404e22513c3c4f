import QtQuick
import Orlind.Design

// The secretary's glyph: a headset drawn on a 24 x 24 grid; filled and in `color` while
// `active`, outlined in the muted text colour otherwise.
Canvas {
    id: glyph
    property real size: 24
    property bool active: false
    property color color: active ? Theme.scheme.primary : Theme.scheme.onSurfaceVariant
    width: size
    height: size
    implicitWidth: size
    implicitHeight: size
    Accessible.ignored: true
    onColorChanged: requestPaint()
    onActiveChanged: requestPaint()
    onWidthChanged: requestPaint()
    onHeightChanged: requestPaint()

    onPaint: {
        const ctx = getContext("2d")
        ctx.reset()
        ctx.scale(width / 24, height / 24)
        ctx.strokeStyle = glyph.color
        ctx.fillStyle = glyph.color
        ctx.lineWidth = 1.8
        ctx.lineCap = "round"
        ctx.lineJoin = "round"
        // The band over the head.
        ctx.beginPath()
        ctx.arc(12, 12.5, 7.5, Math.PI, 2 * Math.PI)
        ctx.stroke()
        // The ear cups.
        ctx.beginPath()
        ctx.roundedRect(3.2, 12, 4, 6.5, 1.6, 1.6)
        ctx.roundedRect(16.8, 12, 4, 6.5, 1.6, 1.6)
        if (glyph.active) ctx.fill()
        ctx.stroke()
        // The microphone arm.
        ctx.beginPath()
        ctx.moveTo(18.8, 18.5)
        ctx.quadraticCurveTo(18.5, 21.2, 14.5, 21.2)
        ctx.stroke()
        ctx.beginPath()
        ctx.arc(13.2, 21.2, 1.3, 0, 2 * Math.PI)
        ctx.fill()
    }
}
