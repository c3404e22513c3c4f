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

    NumberAnimation on t {
        id: cycle
        from: 0; to: 1
        duration: 1100
        loops: Animation.Infinite
        running: dots.animate
    }
    onAnimateChanged: {
        // Stopping keeps the value, so the dots freeze where they are.
        if (animate && !cycle.running) cycle.start()
        else if (!animate && cycle.running) { const kept = t; cycle.stop(); t = kept }
    }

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
