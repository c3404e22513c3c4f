pragma ComponentBehavior: Bound
import QtQuick
import Orlind.Design
import Orlind.Chats
import Orlind.Controls

// The small map of a location bubble, drawn here without map images: the
// squares of the zoom-15 tile grid around the point, a pin at the point and its
// coordinates. `flow` works out the squares.
Item {
    id: map
    property LocationFlow flow
    property real lat: 0
    property real lon: 0
    property bool live: false
    property bool ended: false
    clip: true

    Rectangle {
        anchors.fill: parent
        color: Theme.scheme.surfaceContainerHighest
    }
    Repeater {
        model: map.flow ? map.flow.tiles(map.lat, map.lon, map.width, map.height) : []
        delegate: Rectangle {
            required property var modelData
            x: modelData.left
            y: modelData.top
            width: 256
            height: 256
            color: "transparent"
            border.width: 1
            border.color: Design.alpha(Theme.scheme.outline, 0.35)
            Accessible.ignored: true
            // A finer grid inside each square, as streets would be.
            Repeater {
                model: 3
                delegate: Item {
                    id: line
                    required property int index
                    Rectangle {
                        x: (line.index + 1) * 64; y: 0; width: 1; height: 256
                        color: Design.alpha(Theme.scheme.outline, 0.15)
                    }
                    Rectangle {
                        x: 0; y: (line.index + 1) * 64; width: 256; height: 1
                        color: Design.alpha(Theme.scheme.outline, 0.15)
                    }
                }
            }
        }
    }
    Rectangle {
        objectName: "location-veil"
        anchors.fill: parent
        visible: map.ended
        color: Design.alpha(Theme.scheme.surface, 0.45)
    }
    TintedIcon {
        objectName: "location-pin"
        x: (map.width - width) / 2
        y: (map.height - height) / 2 - 16
        size: 40
        name: "location_on"
        tint: map.live ? Theme.scheme.primary : "#E53935"
    }
    Text {
        objectName: "location-coordinates"
        textFormat: Text.PlainText
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.rightMargin: 4
        anchors.bottomMargin: 2
        font.pixelSize: 9
        color: Design.alpha(Theme.scheme.onSurface, 0.6)
        text: map.lat.toFixed(5) + ", " + map.lon.toFixed(5)
    }
}
