pragma ComponentBehavior: Bound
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
    // The emoji are laid-out texts, made once each and only moved, turned and faded as the burst
    // runs: a canvas fills glyph outlines, and colour emoji (flags among them) have none. The
    // design's flags family draws them in colour.
    Text {
        id: central
        objectName: "reaction-burst-emoji"
        readonly property real b: Math.min(Math.max(burst.t / 0.55, 0), 1)
        readonly property real s: central.b < 0.6 ? 1.5 * burst.easeOutBack(central.b / 0.6)
                                                  : 1.5 * (1 - burst.easeIn((central.b - 0.6) / 0.4))
        visible: !burst.hasArt && central.s > 0.01
        textFormat: Text.PlainText
        text: burst.emoji
        font.family: "OrlindFlags"
        font.pixelSize: 44
        x: burst.origin.x - central.width / 2
        y: burst.origin.y - 8 * central.b - central.height / 2
        scale: central.s
    }
    Repeater {
        model: burst.particles
        Text {
            id: particle
            required property var modelData
            readonly property real q: Math.min(Math.max((burst.t - particle.modelData.delay) / (1 - particle.modelData.delay), 0), 1)
            readonly property real e: burst.easeOutCubic(particle.q)
            visible: particle.q > 0 && particle.q < 1
            textFormat: Text.PlainText
            text: burst.emoji
            font.family: "OrlindFlags"
            font.pixelSize: Math.round(particle.modelData.size)
            x: burst.origin.x + Math.cos(particle.modelData.angle) * particle.modelData.distance * particle.e - particle.width / 2
            y: burst.origin.y + Math.sin(particle.modelData.angle) * particle.modelData.distance * particle.e + 60 * particle.q * particle.q - particle.height / 2
            opacity: 1 - particle.q
            rotation: particle.modelData.spin * particle.q * 180 / Math.PI
            scale: 0.6 + 0.4 * (1 - particle.q)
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
