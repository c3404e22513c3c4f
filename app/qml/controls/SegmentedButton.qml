pragma ComponentBehavior: Bound
import QtQuick
import Orlind.Design

// A row of stadium segments; `labels` are the segment texts, `currentIndex`
// the chosen one. Labels break onto two lines on narrow windows.
Rectangle {
    id: root
    property var labels: []
    property int currentIndex: 0
    property string keyPrefix: "segment"
    // Names of the parts, in order; a part without one is named by its position.
    property var keys: []
    // The segments one under the other, for big text on a small window.
    property bool vertical: false
    signal activated(int index)
    implicitHeight: Theme.tokens.buttonHeight * (vertical ? Math.max(1, labels.length) : 1)
    implicitWidth: 360
    radius: vertical ? 16 : height / 2
    color: "transparent"
    border.width: 1
    border.color: Theme.scheme.outline

    Item {
        anchors.fill: parent
        Repeater {
            model: root.labels
            Rectangle {
                id: segment
                required property string modelData
                required property int index
                objectName: index < root.keys.length ? root.keys[index] : root.keyPrefix + "-" + index
                // side by side, or one under the other
                x: root.vertical ? 0 : index * width
                y: root.vertical ? index * height : 0
                width: root.vertical ? root.width : root.width / Math.max(1, root.labels.length)
                height: root.vertical ? Theme.tokens.buttonHeight : root.height
                radius: root.vertical ? root.radius : index === 0 || index === root.labels.length - 1 ? height / 2 : 0
                color: index === root.currentIndex ? Theme.tokens.segmentSelected : "transparent"
                SegmentLabel {
                    anchors.fill: parent
                    anchors.leftMargin: 12
                    anchors.rightMargin: 12
                    label: segment.modelData
                    objectName: root.keyPrefix + "-label-" + segment.index
                }
                TapHandler {
                    onTapped: { root.currentIndex = segment.index; root.activated(segment.index) }
                }
            }
        }
    }
}
