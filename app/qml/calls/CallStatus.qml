import QtQuick
import Orlind.Design

// The status line of the call, or the running call time while the call runs unheld.
Text {
    id: status
    property var call
    property var l10n
    property real now: Date.now()
    objectName: "call-status"
    function t(key) { return status.l10n && typeof status.l10n[key] === "string" ? status.l10n[key] : "" }
    function clock(ms) {
        const s = Math.max(0, Math.floor(ms / 1000))
        const h = Math.floor(s / 3600), m = Math.floor(s / 60) % 60, r = s % 60
        const two = n => (n < 10 ? "0" : "") + n
        return (h > 0 ? h + ":" + two(m) : m) + ":" + two(r)
    }
    text: call.timerShown ? clock(now - call.connectedAtMs) : t(call.statusKey)
    Accessible.role: Accessible.StaticText
    Accessible.name: text
    Timer {
        running: status.call.timerShown
        interval: 1000
        repeat: true
        triggeredOnStart: true
        onTriggered: status.now = Date.now()
    }
}
