pragma ComponentBehavior: Bound
import QtQuick

// The recorder's progress frame: a faint track round the rounded square and,
// over it, the recorded share of the minute, clockwise from the top middle.
Canvas {
    id: frame
    property real progress: 0
    property real corner: 0
    property color colour: "red"
    readonly property real stroke: 5
    onProgressChanged: requestPaint()
    onCornerChanged: requestPaint()
    onColourChanged: requestPaint()
    onPaint: {
        const ctx = getContext("2d")
        ctx.reset()
        const h = stroke / 2, r = Math.max(0, Math.min(corner - h, (width - 2 * h) / 2))
        ctx.lineWidth = stroke
        ctx.strokeStyle = Qt.rgba(1, 1, 1, 0x3D / 255)
        ctx.beginPath(); ctx.roundedRect(h, h, width - 2 * h, height - 2 * h, r, r); ctx.stroke()
        const p = Math.max(0, Math.min(1, progress))
        if (p <= 0) return
        ctx.strokeStyle = colour
        ctx.lineCap = "round"
        const perimeter = 4 * (width - 2 * h - 2 * r) + 2 * Math.PI * r
        ctx.setLineDash([p * perimeter / stroke, perimeter])
        ctx.beginPath()
        ctx.moveTo(width / 2, h)
        ctx.lineTo(width - h - r, h); ctx.arcTo(width - h, h, width - h, h + r, r)
        ctx.lineTo(width - h, height - h - r); ctx.arcTo(width - h, height - h, width - h - r, height - h, r)
        ctx.lineTo(h + r, height - h); ctx.arcTo(h, height - h, h, height - h - r, r)
        ctx.lineTo(h, h + r); ctx.arcTo(h, h, h + r, h, r)
        ctx.closePath()
        ctx.stroke()
    }
}
