pragma ComponentBehavior: Bound
import QtQuick
import Orlind.Design

// What stands in for the dust when it cannot play: the view and its content fade
// out and shrink to 0.85 about its centre once, with an ease-in, when `running`
// turns true, and show whole again when it turns false. Its own opacity and scale
// are the fade's: no item of its own stands between the view and its content, so
// with the view as its one child it is the dust's boundary too (`Vanish.play(fade)`).
Item {
    id: fade
    property bool running: false
    signal finished()
    // Sized by its user, not by what it holds.
    // A view that stops fading (a list row reused for another message) shows whole again.
    onRunningChanged: {
        if (running) {
            fade.play()
        } else {
            if (fade.run) fade.run.stop()
            fade.opacity = 1
        }
    }
    Component.onCompleted: if (running) fade.play()
    // Made the first time the fade plays: most views it wraps never fade.
    property Animation run: null
    function play() {
        if (!fade.run) fade.run = fading.createObject(fade)
        fade.run.restart()
    }
    Component {
        id: fading
        NumberAnimation {
            target: fade
            property: "opacity"
            from: 1
            to: 0
            duration: Vanish.fallbackDurationMs()
            easing.type: Easing.InQuad
            onFinished: fade.finished()
        }
    }
    scale: 0.85 + 0.15 * opacity
}
