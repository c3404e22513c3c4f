pragma ComponentBehavior: Bound
import QtQuick
import Orlind.Design
import Orlind.Controls

// The latest commenters' avatars, overlapping; the first lies on top at the left.
Item {
    id: root
    property var names: []
    property real r: 11
    readonly property int n: names.length
    objectName: "avatar-stack"
    width: n > 0 ? (n - 1) * 1.3 * r + 2 * r + 2 : 0
    height: 2 * r + 2
    Repeater {
        model: root.names
        Rectangle {
            required property string modelData
            required property int index
            x: index * 1.3 * root.r
            z: root.n - index
            width: 2 * root.r + 2
            height: width
            radius: 0.6 * (root.r + 1)
            color: Theme.scheme.surface
            GradientAvatar {
                x: 1
                y: 1
                radius: root.r
                name: parent.modelData
            }
        }
    }
}
