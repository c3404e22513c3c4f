import QtQuick
import Orlind.Design

// A burst of the reaction's emoji flying out and falling from `origin`,
// 900 ms, then `done` (the caller removes it). It takes no pointer input.
Item {
    id: burst
    objectName: "reaction-burst"
    property point origin: Qt.point(width / 2, height / 2)
    property string emoji: "\u2764\uFE0F"
    property real t
    // A reaction with drawn art shows it, hit then loop, instead of the swelling emoji.
    readonly property bool hasArt: Design.artEmojiHas(emoji, false)
    property var particles: makeParticles(Math.random)
    signal done()
    enabled: false

    // 14 particles from five uniform draws each, spread up to 153 degrees either side of up.
    function makeParticles(uniform) {
        const out = []
        for (let i = 0; i < 14; ++i) {
            const u1 = uniform(), u2 = uniform(), u3 = uniform(), u4 = uniform(), u5 = uniform()
            out.push({ angle: (2 * u1 - 1) * 0.85 * Math.PI - Math.PI / 2, distance: 90 + 110 * u2,
                       size: 14 + 14 * u3, spin: (2 * u4 - 1) * 2.4, delay: 0.15 * u5 })
        }
        return out
    }
    function easeOutBack(x) { const c1 = 1.70158, c3 = c1 + 1; return 1 + c3 * Math.pow(x - 1, 3) + c1 * Math.pow(x - 1, 2) }
    function easeIn(x) { return x * x }  // a gentle start for the shrink
    function easeOutCubic(x) { return 1 - Math.pow(1 - x, 3) }

    NumberAnimation on t {
        from: 0; to: 1; duration: 900
        running: true
        onFinished: burst.done()
    }
    Canvas {
        id: canvas
        anchors.fill: parent
        property real t: burst.t
        onTChanged: requestPaint()
        onPaint: {
            const c = getContext("2d")
            c.reset()
            c.textAlign = "center"
            c.textBaseline = "middle"
            const o = burst.origin
            const b = Math.min(Math.max(t / 0.55, 0), 1)
            const s = b < 0.6 ? 1.5 * burst.easeOutBack(b / 0.6) : 1.5 * (1 - burst.easeIn((b - 0.6) / 0.4))
            if (s > 0.01 && !burst.hasArt) {
                c.save(); c.translate(o.x, o.y - 8 * b); c.scale(s, s)
                c.font = "44px sans-serif"; c.fillText(burst.emoji, 0, 0); c.restore()
            }
            for (const p of burst.particles) {
                const q = Math.min(Math.max((t - p.delay) / (1 - p.delay), 0), 1)
                if (q === 0 || q === 1) continue
                const e = burst.easeOutCubic(q)
                const x = o.x + Math.cos(p.angle) * p.distance * e
                const y = o.y + Math.sin(p.angle) * p.distance * e + 60 * q * q
                c.save(); c.globalAlpha = 1 - q; c.translate(x, y); c.rotate(p.spin * q)
                const k = 0.6 + 0.4 * (1 - q); c.scale(k, k)
                c.font = Math.round(p.size) + "px sans-serif"; c.fillText(burst.emoji, 0, 0); c.restore()
            }
        }
    }
    ArtEmoji {
        objectName: "reaction-burst-art"
        visible: burst.hasArt
        emoji: burst.emoji
        size: 120
        animate: true
        hit: true
        x: burst.origin.x - 60
        y: burst.origin.y - 72
    }
}
