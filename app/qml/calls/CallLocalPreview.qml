import QtQuick
import Orlind.Base
import Orlind.Design
import Orlind.Calls
import "../../qml/calls/previewCorner.js" as Remembered

// The own camera floating over the stage. It rests in a corner of the stage rectangle, the
// same corner for every call of the app run; outside simple mode it can be dragged and, let
// go, glides into the corner on the side of its centre.
Item {
    id: preview
    property var renderers
    property rect stage
    property bool mirror: false
    property bool simpleMode: false
    property var l10n
    readonly property bool motion: AppWide.motionEnabled
                                   ? AppWide.motionEnabled.on : false
    property point corner: Qt.point(Remembered.corner.x, Remembered.corner.y)
    property bool dragging: false
    property point dragAt: Qt.point(0, 0)
    readonly property point resting: Qt.point(
        preview.stage.x + (preview.stage.width - preview.width) * (preview.corner.x + 1) / 2,
        preview.stage.y + (preview.stage.height - preview.height) * (preview.corner.y + 1) / 2)
    objectName: "call-video-local"
    width: preview.simpleMode ? 132 : 108
    height: preview.simpleMode ? 176 : 144
    x: preview.dragging ? preview.dragAt.x : preview.resting.x
    y: preview.dragging ? preview.dragAt.y : preview.resting.y
    Behavior on x { enabled: preview.motion && !preview.dragging; NumberAnimation { duration: 220; easing.type: Easing.OutCubic } }
    Behavior on y { enabled: preview.motion && !preview.dragging; NumberAnimation { duration: 220; easing.type: Easing.OutCubic } }
    Accessible.role: Accessible.Graphic
    Accessible.name: preview.l10n ? preview.l10n.callYourVideo || "" : ""

    Rectangle {  // the shadow under the picture
        x: 0
        y: 4
        width: parent.width
        height: parent.height
        radius: 16
        color: Qt.rgba(0, 0, 0, 0.32)
    }
    Rectangle {
        anchors.fill: parent
        radius: 16
        color: "black"
        clip: true
        CallVideoView {
            objectName: "call-video-local-frames"
            anchors.fill: parent
            preview: true
            mirror: preview.mirror
            renderers: preview.renderers
        }
    }
    MouseArea {
        id: drag
        anchors.fill: parent
        enabled: !preview.simpleMode
        property point grab
        onPressed: mouse => {
            preview.dragAt = preview.resting
            grab = mapToItem(preview.parent, mouse.x, mouse.y)
            preview.dragging = true
        }
        onPositionChanged: mouse => {
            if (!preview.dragging) return
            const at = mapToItem(preview.parent, mouse.x, mouse.y)
            const s = preview.stage
            preview.dragAt = Qt.point(
                Math.max(s.x, Math.min(s.x + s.width - preview.width, preview.dragAt.x + at.x - grab.x)),
                Math.max(s.y, Math.min(s.y + s.height - preview.height, preview.dragAt.y + at.y - grab.y)))
            grab = at
        }
        onReleased: finish()
        onCanceled: finish()
        function finish() {
            if (!preview.dragging) return
            const s = preview.stage
            const cx = preview.dragAt.x + preview.width / 2
            const cy = preview.dragAt.y + preview.height / 2
            const c = Qt.point(cx >= s.x + s.width / 2 ? 1 : -1, cy >= s.y + s.height / 2 ? 1 : -1)
            Remembered.corner = { x: c.x, y: c.y }
            preview.corner = c
            preview.dragging = false
        }
    }
}
