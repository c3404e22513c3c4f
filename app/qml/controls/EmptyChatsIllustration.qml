pragma ComponentBehavior: Bound
import QtQuick
import Orlind.Design

// The empty-chats illustration at 1.35 x `size`; until (or unless) the asset
// shows, a drawing of two chat bubbles painted in code stands in its place.
ArtIllustration {
    id: root
    objectName: "empty-illustration"
    property real baseSize: 180
    size: 1.35 * baseSize
    name: "no_chats"
    placeholder: Component {
        Item {
            Canvas {
                id: drawing
                objectName: "empty-illustration-drawing"
                anchors.centerIn: parent
                width: root.baseSize
                height: root.baseSize
                readonly property color primary: Theme.scheme.primary
                readonly property color ink: Theme.scheme.onSurfaceVariant
                readonly property bool dark: Theme.dark
                onPrimaryChanged: requestPaint()
                onInkChanged: requestPaint()
                onDarkChanged: requestPaint()
                function alpha(c, a) { return Qt.rgba(c.r, c.g, c.b, a) }
                function line(ctx, x1, y1, x2, y2) { ctx.beginPath(); ctx.moveTo(x1, y1); ctx.lineTo(x2, y2); ctx.stroke() }
                function bubble(ctx, x1, y1, x2, y2, fill) {
                    ctx.save()
                    ctx.shadowColor = Qt.rgba(0, 0, 0, dark ? 0.35 : 0.10)
                    ctx.shadowBlur = 12
                    ctx.shadowOffsetY = 3
                    ctx.fillStyle = fill
                    ctx.beginPath()
                    ctx.roundedRect(x1, y1, x2 - x1, y2 - y1, 20, 20)
                    ctx.fill()
                    ctx.restore()
                }
                function sparkle(ctx, cx, cy, r) {
                    ctx.beginPath()
                    for (let j = 0; j < 8; ++j) {
                        const a = j * Math.PI / 4
                        const d = j % 2 === 0 ? r : 0.35 * r
                        if (j === 0) ctx.moveTo(cx + d * Math.cos(a), cy + d * Math.sin(a))
                        else ctx.lineTo(cx + d * Math.cos(a), cy + d * Math.sin(a))
                    }
                    ctx.closePath()
                    ctx.fill()
                }
                onPaint: {
                    const ctx = getContext("2d")
                    ctx.reset()
                    ctx.scale(width / 180, width / 180)
                    const halo = ctx.createRadialGradient(90, 90, 0, 90, 90, 90)
                    halo.addColorStop(0, alpha(primary, dark ? 0.28 : 0.18))
                    halo.addColorStop(1, alpha(primary, 0))
                    ctx.fillStyle = halo
                    ctx.beginPath(); ctx.arc(90, 92, 88, 0, 2 * Math.PI); ctx.fill()

                    bubble(ctx, 22, 46, 114, 92, dark ? "#26343e" : "white")
                    ctx.lineCap = "round"
                    ctx.lineWidth = 6
                    ctx.strokeStyle = alpha(ink, 0.35)
                    line(ctx, 38, 62, 96, 62); line(ctx, 38, 77, 76, 77)

                    const g = ctx.createLinearGradient(66, 0, 158, 0)
                    g.addColorStop(0, primary)
                    g.addColorStop(1, Qt.rgba(primary.r * 0.75, primary.g * 0.75, primary.b * 0.75, 1))
                    bubble(ctx, 66, 100, 158, 144, g)
                    ctx.strokeStyle = Qt.rgba(1, 1, 1, 0.85)
                    line(ctx, 82, 116, 140, 116); line(ctx, 82, 130, 118, 130)

                    ctx.fillStyle = "#f43f5e"
                    ctx.beginPath()
                    ctx.moveTo(146, 58)
                    ctx.bezierCurveTo(146, 52, 138, 48, 134, 54)
                    ctx.bezierCurveTo(130, 48, 122, 52, 122, 58)
                    ctx.bezierCurveTo(122, 66, 134, 72, 134, 74)
                    ctx.bezierCurveTo(134, 72, 146, 66, 146, 58)
                    ctx.closePath()
                    ctx.fill()

                    ctx.fillStyle = "#f59e0b"
                    sparkle(ctx, 40, 128, 6); sparkle(ctx, 156, 30, 5); sparkle(ctx, 30, 30, 4)
                }
            }
        }
    }
}
