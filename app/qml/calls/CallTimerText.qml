import QtQuick

// The running call time since `start` (ms since the epoch), redrawn each second while shown.
// The time comes from `clock` (its nowMs()), the app's clock, so that it agrees with the
// call's own timers; a start still ahead of that clock reads as no time at all.
Text {
    id: timer
    textFormat: Text.PlainText
    property double start: 0
    property var clock
    property double now: timer.read()
    objectName: "call-timer"
    function read() { return timer.clock && timer.clock.nowMs ? timer.clock.nowMs() : Date.now() }
    function two(n) { return (n < 10 ? "0" : "") + n }
    // Minutes and seconds below an hour; hours, minutes and seconds from an hour.
    function format(ms) {
        const s = Math.max(0, Math.floor(ms / 1000))
        const h = Math.floor(s / 3600), m = Math.floor(s / 60) % 60, r = s % 60
        return (h > 0 ? h + ":" + timer.two(m) : m) + ":" + timer.two(r)
    }
    function tick() { timer.now = timer.read() }
    text: timer.format(timer.now - timer.start)
    Accessible.role: Accessible.StaticText
    Accessible.name: text
    Timer {
        running: timer.visible
        interval: 1000
        repeat: true
        triggeredOnStart: true
        onTriggered: timer.tick()
    }
}
