pragma ComponentBehavior: Bound
import QtQuick
import Orlind.Design

// The secretary's glyph, painted on a 24 x 24 grid where an icon would stand: a
// face with glasses under a headset with its microphone. While `active` it is
// orange and glows in a slow pulse (white lines on a full orange disc at the top
// of a swell); steady at the full glow when the platform asks for less motion.
// The app's own animations switch leaves it pulsing. Hidden, it holds where it is.
Canvas {
    id: glyph
    property real size: 24
    property bool active: false
    property color color: Theme.scheme.onSurface
    // The platform's reduce-motion setting; this platform reports none.
    property bool reduceMotion: false
    readonly property color live: "#E8590C"
    readonly property bool moving: active && !reduceMotion
    // Only a glyph that can be seen pulses: one on a closed page costs nothing.
    readonly property bool pulsing: moving && visible
    // The pulse's controller: 0 to 1 in a second, then back to 0 in a second.
    property real cycle: 0
    readonly property real phase: cycle <= 1 ? cycle : 2 - cycle
    readonly property real level: !active ? 0 : (moving ? easeInOut(phase) : 1)
    readonly property color lineColor: active ? mix(live, Qt.rgba(1, 1, 1, 1), level) : color
    width: size
    height: size
    implicitWidth: size
    implicitHeight: size
    Accessible.ignored: true

    function easeInOut(x) { return x < 0.5 ? 4 * x * x * x : 1 - Math.pow(-2 * x + 2, 3) / 2 }
    function mix(a, b, t) { return Qt.rgba(a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, 1) }

    NumberAnimation {
        id: swell
        target: glyph; property: "cycle"
        from: 0; to: 2
        duration: 2000
        loops: Animation.Infinite
    }
    // Resumed mid-swell: first on from where the pulse stopped.
    NumberAnimation {
        id: rest
        target: glyph; property: "cycle"
        to: 2
        onFinished: if (glyph.pulsing) { glyph.cycle = 0; swell.start() }
    }
    function sync() {
        if (pulsing) {
            if (swell.running || rest.running) return
            if (cycle > 0 && cycle < 2) {
                rest.from = cycle
                rest.duration = (2 - cycle) * 1000
                rest.start()
            } else {
                swell.start()
            }
        } else {
            // The value is kept; a steady or inactive glyph no longer reads it.
            const kept = cycle
            swell.stop()
            rest.stop()
            cycle = kept
        }
    }
    onPulsingChanged: sync()
    Component.onCompleted: sync()
    onLevelChanged: requestPaint()
    onLineColorChanged: requestPaint()
    onWidthChanged: requestPaint()
    onHeightChanged: requestPaint()

    onPaint: {
        const ctx = getContext("2d")
        ctx.reset()
        ctx.scale(width / 24, height / 24)
        // The glow.
        if (glyph.active && glyph.level > 0) {
            ctx.fillStyle = Qt.rgba(glyph.live.r, glyph.live.g, glyph.live.b, glyph.level)
            ctx.beginPath()
            ctx.arc(12, 12, 12, 0, 2 * Math.PI)
            ctx.fill()
        }
        ctx.strokeStyle = glyph.lineColor
        ctx.fillStyle = glyph.lineColor
        ctx.lineWidth = 0.9
        ctx.lineCap = "round"
        ctx.lineJoin = "round"
        // The headband: the upper half of a circle.
        ctx.beginPath()
        ctx.arc(12, 12.4, 8.4, Math.PI, 2 * Math.PI)
        ctx.stroke()
        // The ear cups.
        ctx.beginPath()
        ctx.roundedRect(2.4, 11.2, 3, 5.6, 1.5, 1.5)
        ctx.stroke()
        ctx.beginPath()
        ctx.roundedRect(18.6, 11.2, 3, 5.6, 1.5, 1.5)
        ctx.stroke()
        // The face.
        ctx.beginPath()
        ctx.ellipse(5.6, 6.0, 12.8, 15.2)
        ctx.stroke()
        // The hair, each lock a path of its own.
        ctx.beginPath()
        ctx.moveTo(5.8, 12.4)
        ctx.bezierCurveTo(9, 12.2, 12.2, 10.2, 13.6, 6.2)
        ctx.stroke()
        ctx.beginPath()
        ctx.moveTo(13.6, 6.2)
        ctx.bezierCurveTo(14.6, 9, 16.4, 10.8, 18.2, 11.4)
        ctx.stroke()
        ctx.beginPath()
        ctx.moveTo(5.7, 13.6)
        ctx.quadraticCurveTo(5, 18.5, 6.6, 22.4)
        ctx.stroke()
        ctx.beginPath()
        ctx.moveTo(18.3, 13.6)
        ctx.quadraticCurveTo(19, 18.5, 17.4, 22.4)
        ctx.stroke()
        // The glasses: two lenses, square-ish above and rounder below, and the bridge.
        for (const x of [7.3, 13.1]) {
            const t = 0.5, b = 1.3, w = 3.6, top = 13.2, bottom = 15.6
            ctx.beginPath()
            ctx.moveTo(x + t, top)
            ctx.lineTo(x + w - t, top)
            ctx.quadraticCurveTo(x + w, top, x + w, top + t)
            ctx.lineTo(x + w, bottom - b)
            ctx.quadraticCurveTo(x + w, bottom, x + w - b, bottom)
            ctx.lineTo(x + b, bottom)
            ctx.quadraticCurveTo(x, bottom, x, bottom - b)
            ctx.lineTo(x, top + t)
            ctx.quadraticCurveTo(x, top, x + t, top)
            ctx.closePath()
            ctx.stroke()
        }
        ctx.beginPath()
        ctx.moveTo(10.9, 13.7)
        ctx.quadraticCurveTo(12, 13.1, 13.1, 13.7)
        ctx.stroke()
        // The mouth: part of an ellipse 2.2 x 1 round (12, 17.9), 25 to 155 degrees.
        ctx.save()
        ctx.translate(12, 17.9)
        ctx.scale(1.1, 0.5)
        ctx.beginPath()
        ctx.arc(0, 0, 1, 25 * Math.PI / 180, 155 * Math.PI / 180)
        ctx.restore()
        ctx.stroke()
        // The microphone.
        ctx.beginPath()
        ctx.moveTo(20.1, 16.8)
        ctx.quadraticCurveTo(20, 19.8, 15.8, 19.6)
        ctx.stroke()
        ctx.beginPath()
        ctx.arc(15.2, 19.6, 0.6, 0, 2 * Math.PI)
        ctx.fill()
    }
}
