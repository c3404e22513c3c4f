pragma ComponentBehavior: Bound
import QtQuick
import Orlind.Design

// Bottom navigation bar: destinations with an icon and an always-shown label.
// `items` holds {label, icon, key} entries; `key` becomes the destination's objectName.
Rectangle {
    id: root
    property var items: []
    property int currentIndex: 0
    signal activated(int index)
    implicitHeight: Theme.tokens.bottomBarHeight
    implicitWidth: 360
    color: Theme.tokens.bottomBarBackground

    Row {
        anchors.fill: parent
        Repeater {
            model: root.items
            Item {
                id: destination
                required property var modelData
                required property int index
                objectName: modelData.key || ("nav-" + index)
                width: root.width / Math.max(1, root.items.length)
                height: root.height
                readonly property bool selected: index === root.currentIndex
                Rectangle {
                    id: indicator
                    width: 64; height: 32; radius: 16
                    anchors.horizontalCenter: parent.horizontalCenter
                    y: 12
                    color: parent.selected ? Theme.tokens.navIndicator : "transparent"
                    Image {
                        anchors.centerIn: parent
                        width: 24; height: 24
                        sourceSize.width: 24; sourceSize.height: 24
                        source: destination.modelData.icon || ""
                    }
                }
                Text {
                    textFormat: Text.PlainText
                    anchors.horizontalCenter: parent.horizontalCenter
                    anchors.top: indicator.bottom
                    anchors.topMargin: 4
                    text: destination.modelData.label || ""
                    font: parent.selected ? Theme.tokens.railSelectedLabel : Theme.tokens.railLabel
                    color: parent.selected ? Theme.scheme.onSurface : Theme.scheme.onSurfaceVariant
                }
                TapHandler { onTapped: { root.currentIndex = destination.index; root.activated(destination.index) } }
            }
        }
    }
}
