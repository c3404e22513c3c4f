pragma ComponentBehavior: Bound
import QtQuick
import Orlind.Design

// What stands in for the dust when it cannot play: the content fades out and
// shrinks to 0.85 once, with an ease-in, when `running` turns true, and shows
// whole again when it turns false.
Item {
    id: fade
    property bool running: false
    default property alias content: holder.data
    signal finished()
    // Sized by its user, not by what it holds.
    // A view that stops fading (a list row reused for another message) shows whole again.
    onRunningChanged: {
        if (running) {
            fade.play()
        } else {
            if (fade.run) fade.run.stop()
            holder.opacity = 1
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
            target: holder
            property: "opacity"
            from: 1
            to: 0
            duration: Vanish.fallbackDurationMs()
            easing.type: Easing.InQuad
            onFinished: fade.finished()
        }
    }
    Item {
        id: holder
        objectName: "vanish-fade-content"
        anchors.fill: parent
        scale: 0.85 + 0.15 * opacity
    }
}
