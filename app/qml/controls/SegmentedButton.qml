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
    signal activated(int index)
    implicitHeight: Theme.tokens.buttonHeight
    implicitWidth: 360
    radius: height / 2
    color: "transparent"
    border.width: 1
    border.color: Theme.scheme.outline

    Row {
        anchors.fill: parent
        Repeater {
            model: root.labels
            Rectangle {
                id: segment
                required property string modelData
                required property int index
                objectName: index < root.keys.length ? root.keys[index] : root.keyPrefix + "-" + index
                width: root.width / Math.max(1, root.labels.length)
                height: root.height
                radius: index === 0 || index === root.labels.length - 1 ? height / 2 : 0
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
