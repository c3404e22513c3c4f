import QtQuick
import Orlind.Design

// The bot glyph, painted on a 24 x 24 grid so that it stands where an icon
// would. `size` and `color` fall back to 24 and the on-surface colour.
Canvas {
    id: glyph
    property real size: 24
    property color color: Theme.scheme.onSurface
    width: size
    height: size
    // A layout sizes its items by their implicit size: without one the glyph got no room.
    implicitWidth: size
    implicitHeight: size
    Accessible.ignored: true
    onColorChanged: requestPaint()
    onWidthChanged: requestPaint()
    onHeightChanged: requestPaint()

    onPaint: {
        const ctx = getContext("2d")
        ctx.reset()
        ctx.scale(width / 24, height / 24)
        ctx.strokeStyle = glyph.color
        ctx.fillStyle = glyph.color
        ctx.lineWidth = 1.6
        ctx.lineCap = "round"
        ctx.lineJoin = "round"
        // Head.
        ctx.beginPath()
        ctx.roundedRect(4.5, 8, 15, 11.5, 3.8, 3.8)
        ctx.stroke()
        // Antenna.
        ctx.beginPath()
        ctx.moveTo(12, 8); ctx.lineTo(12, 5.2)
        ctx.stroke()
        ctx.beginPath()
        ctx.arc(12, 4, 1.2, 0, 2 * Math.PI)
        ctx.stroke()
        // Ears.
        ctx.beginPath()
        ctx.moveTo(2.4, 12.2); ctx.lineTo(2.4, 15.3)
        ctx.moveTo(21.6, 12.2); ctx.lineTo(21.6, 15.3)
        ctx.stroke()
        // Eyes.
        ctx.beginPath()
        ctx.arc(9.2, 13, 1.3, 0, 2 * Math.PI)
        ctx.fill()
        ctx.beginPath()
        ctx.arc(14.8, 13, 1.3, 0, 2 * Math.PI)
        ctx.fill()
        // Smile: part of an ellipse 4.6 x 2.6 round (12, 15.3), 20 to 160 degrees.
        ctx.save()
        ctx.translate(12, 15.3)
        ctx.scale(2.3, 1.3)
        ctx.beginPath()
        ctx.arc(0, 0, 1, 20 * Math.PI / 180, 160 * Math.PI / 180)
        ctx.restore()
        ctx.stroke()
    }
}
