import QtQuick
import Orlind.Design

// What stands in for the dust when it cannot play: the content fades out and
// shrinks to 0.85 once, with an ease-in, when `running` turns true.
Item {
    id: fade
    property bool running: false
    default property alias content: holder.data
    signal finished()
    implicitWidth: holder.childrenRect.width
    implicitHeight: holder.childrenRect.height
    Item {
        id: holder
        objectName: "vanish-fade-content"
        anchors.fill: parent
        property real v: 1
        opacity: v
        scale: 0.85 + 0.15 * v
        NumberAnimation on v {
            id: run
            running: fade.running
            from: 1
            to: 0
            duration: Vanish.fallbackDurationMs()
            easing.type: Easing.InQuad
            onFinished: fade.finished()
        }
    }
}
