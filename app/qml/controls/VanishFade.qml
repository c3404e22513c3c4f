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
            run.restart()
        } else {
            run.stop()
            holder.v = 1
        }
    }
    Component.onCompleted: if (running) run.start()
    Item {
        id: holder
        objectName: "vanish-fade-content"
        anchors.fill: parent
        property real v: 1
        opacity: v
        scale: 0.85 + 0.15 * v
        NumberAnimation {
            id: run
            target: holder
            property: "v"
            from: 1
            to: 0
            duration: Vanish.fallbackDurationMs()
            easing.type: Easing.InQuad
            onFinished: fade.finished()
        }
    }
}
