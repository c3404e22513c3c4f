pragma ComponentBehavior: Bound
import QtQuick
import Orlind.Design
import "ChatTexts.js" as Texts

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
    implicitWidth: holder.childrenRect.width
    implicitHeight: holder.childrenRect.height

    // The arrow exists only while the message is dragged or springs back.
    RowPart {
        active: root.progress > 0
        anchors.verticalCenter: parent.verticalCenter
        anchors.right: parent.right
        anchors.rightMargin: -4
        component: Component {
            Rectangle {
                width: 32
                height: 32
                radius: 16
                color: Design.alpha(Theme.scheme.primary, 0.9)
                opacity: root.progress
                scale: 0.6 + 0.4 * root.progress
                TintedIcon {
                    anchors.centerIn: parent
                    size: 18
                    name: "reply"
                    tint: Theme.scheme.onPrimary
                }
            }
        }
    }
    Item {
        id: holder
        x: root.dx
        width: root.width
        height: root.height
    }
    NumberAnimation {
        id: back
        target: root
        property: "dx"
        to: 0
        duration: 180
    }
    DragHandler {
        enabled: root.enabled
        target: null
        xAxis.enabled: true
        yAxis.enabled: false
        property real startDx: 0
        // A drag taken over by something else springs back without a reply. The handler
        // goes inactive before it says it was cancelled, so the release is judged a turn later.
        property bool cancelled: false
        function released() {
            if (root.fired && !cancelled) root.replyAsked()
            root.fired = false
        }
        onCanceled: cancelled = true
        onActiveChanged: {
            if (active) {
                back.stop()
                root.fired = false
                cancelled = false
                startDx = root.dx
            } else {
                Qt.callLater(released)
                back.start()
            }
        }
        onTranslationChanged: {
            root.dx = Math.max(-89.6, Math.min(0, startDx + translation.x))
            if (!root.fired && root.dx <= -64) root.fired = true
        }
    }
}
