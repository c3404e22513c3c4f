import QtQuick
import Orlind.Base
import Orlind.Design
import Orlind.Chats
import Orlind.Controls

// A disappearing message's mark: a timer icon, and in its last minute a ring
// whose wedge shrinks from a full disc to nothing, counting from 12 o'clock.
Item {
    id: glyph
    property string messageId: ""
    property alias expiresAt: state.expiresAt
    property color color: Theme.scheme.onSurfaceVariant
    property real size: 14
    implicitWidth: size
    implicitHeight: size
    objectName: state.ring ? "expiry-ring-" + messageId : "timer-glyph-" + messageId
    Accessible.role: Accessible.StaticText
    Accessible.name: !L10n ? "" : state.ring ? L10n.live.format("timerSecondsLeft", [state.seconds])
                                             : Texts.text(L10n, "timerGlyphLabel")

    ExpiryGlyphState { id: state }

    TintedIcon {
        anchors.centerIn: parent
        visible: !state.ring
        size: glyph.size
        name: "timer"
        tint: glyph.color
    }
    Canvas {
        id: ring
        anchors.fill: parent
        visible: state.ring
        readonly property real fraction: state.fraction
        onFractionChanged: requestPaint()
        onVisibleChanged: requestPaint()
        onPaint: {
            const ctx = getContext("2d")
            ctx.reset()
            const s = Math.min(width, height)
            const cx = width / 2, cy = height / 2
            ctx.strokeStyle = glyph.color
            ctx.fillStyle = glyph.color
            ctx.lineWidth = 1.5
            ctx.beginPath()
            ctx.arc(cx, cy, s / 2 - 0.75, 0, 2 * Math.PI)
            ctx.stroke()
            if (fraction <= 0) return
            const r = s / 2 - 2.5
            ctx.beginPath()
            ctx.moveTo(cx, cy)
            ctx.arc(cx, cy, r, -Math.PI / 2, -Math.PI / 2 - 2 * Math.PI * fraction, true)
            ctx.closePath()
            ctx.fill()
        }
    }
}
