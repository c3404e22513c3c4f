pragma ComponentBehavior: Bound
import QtQuick
import Orlind.Design

// Side navigation of wide windows: the same `items` as the bottom bar.
Rectangle {
    id: root
    property var items: []
    property int currentIndex: 0
    signal activated(int index)
    implicitWidth: 80
    implicitHeight: 400
    color: Theme.tokens.railBackground

    Column {
        y: 12
        width: parent.width
        spacing: 12
        Repeater {
            model: root.items
            Item {
                id: destination
                required property var modelData
                required property int index
                objectName: modelData.key || ("nav-" + index)
                width: root.width
                height: 56
                readonly property bool selected: index === root.currentIndex
                Rectangle {
                    id: indicator
                    width: 56; height: 32; radius: 16
                    anchors.horizontalCenter: parent.horizontalCenter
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
                    color: parent.selected ? Theme.tokens.railSelectedLabelColor : Theme.tokens.railLabelColor
                }
                TapHandler { onTapped: { root.currentIndex = destination.index; root.activated(destination.index) } }
            }
        }
    }
}
