pragma ComponentBehavior: Bound
import QtQuick
import Orlind.Design

// Dragging a message left reveals the reply arrow; letting go past 64 px asks
// to reply, then the message springs back over 180 ms.
Item {
    id: root
    default property alias content: holder.data
    property bool enabled: true
    signal replyAsked()

    property real dx: 0
    property bool fired: false
    readonly property real progress: Math.min(1, Math.abs(dx) / 64)
    // Sized by its user, not by what it holds: a row's message follows no child's every move.

    // The arrow and the spring back, made as the row's first drag begins and kept for the
    // messages the row shows after: most rows are never dragged, and parts for them in each
    // row cost more than the rest of the swipe.
    property Item arrow: null
    property Animation back: null
    function makeDragParts() {
        if (root.arrow) return
        const made = Qt.createComponent("ReplyArrow.qml", Component.PreferSynchronous, root)
        root.arrow = made.createObject(root, {progress: Qt.binding(() => root.progress)})
        const back = Qt.createComponent("SwipeBack.qml", Component.PreferSynchronous, root)
        root.back = back.createObject(root, {target: root})
    }
    Item {
        id: holder
        x: root.dx
        width: root.width
        height: root.height
    }
    DragHandler {
        enabled: root.enabled
        target: null
        xAxis.enabled: true
        yAxis.enabled: false
        property real startDx: 0
        onActiveChanged: {
            if (active) {
                root.makeDragParts()
                root.back.stop()
                root.fired = false
                startDx = root.dx
            } else if (root.back) {
                root.back.start()
            }
        }
        // The drag ends both when the finger lifts and when something else takes the point over
        // (the list, a popup, the window losing it): only a lift replies. The drag's own end
        // gives its grab up; a take-over cancels it. The first end after the drag began decides.
        onGrabChanged: (transition, point) => {
            if (transition !== PointerDevice.UngrabExclusive && transition !== PointerDevice.CancelGrabExclusive)
                return
            const armed = root.fired
            root.fired = false
            if (armed && transition === PointerDevice.UngrabExclusive) root.replyAsked()
        }
        onTranslationChanged: {
            root.dx = Math.max(-89.6, Math.min(0, startDx + translation.x))
            if (!root.fired && root.dx <= -64) root.fired = true
        }
    }
}
