pragma ComponentBehavior: Bound
import QtQuick

// Three dots that bob one after the other while the peer types. With
// `animate` false they stand still (a running cycle freezes where it is).
Item {
    id: dots
    objectName: "typing-dots"
    property color color: "black"
    property bool animate: true
    property real size: 7
    property real t
    width: size * 4.6
    height: size * 2.2

    // How far dot i is lifted at cycle position t, 0 to 1.
    function lift(i, t) {
        let phase = (t - 0.18 * i) % 1
        if (phase < 0) phase += 1
        return phase < 0.4 ? Math.sin(Math.PI * phase / 0.4) : 0
    }

    // The cycle repeats from 0 to 1; switched on mid-cycle it first runs on from
    // where the dots stand, so they continue rather than jump back.
    NumberAnimation {
        id: cycle
        target: dots; property: "t"
        from: 0; to: 1
        duration: 1100
        loops: Animation.Infinite
    }
    NumberAnimation {
        id: rest
        target: dots; property: "t"
        to: 1
        onFinished: if (dots.animate) { dots.t = 0; cycle.start() }
    }
    function run() {
        if (cycle.running || rest.running) return
        if (t > 0 && t < 1) {
            rest.from = t
            rest.duration = (1 - t) * 1100
            rest.start()
        } else {
            cycle.start()
        }
    }
    // Stopping keeps the value, so the dots freeze where they are.
    function freeze() {
        const kept = t
        cycle.stop()
        rest.stop()
        t = kept
    }
    Component.onCompleted: if (animate) run()
    onAnimateChanged: animate ? run() : freeze()

    Repeater {
        model: 3
        Rectangle {
            required property int index
            objectName: "typing-dot-" + index
            readonly property real lifted: dots.lift(index, dots.t)
            width: dots.size; height: dots.size; radius: dots.size / 2
            color: dots.color
            x: index * (dots.width - dots.size) / 2
            y: dots.height - dots.size - lifted * dots.size * 0.9
            opacity: 0.45 + 0.55 * lifted
        }
    }
}
