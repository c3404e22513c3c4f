pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Templates as T
import Orlind.Design

// One wallpaper to pick: its preview in a rounded frame that grows a little under the
// pointer, a check badge when it is the chosen one, and its name below.
T.AbstractButton {
    id: tile
    property string label: ""
    property bool selected: false
    // {id, path, blur, dim}
    property var choice: ({})
    property string accent: ""
    // The pointer is over the tile.
    readonly property bool pointerOver: hover.hovered
    width: 92
    implicitHeight: frame.height + 4 + caption.implicitHeight
    Accessible.role: Accessible.Button
    Accessible.name: label
    Accessible.selectable: true
    Accessible.selected: selected

    HoverHandler {
        id: hover
        cursorShape: Qt.PointingHandCursor
    }

    Rectangle {
        id: frame
        objectName: "wallpaper-tile-frame"
        width: tile.width
        height: 128
        radius: 16
        color: "transparent"
        border.width: tile.selected ? 2.5 : 1
        border.color: tile.selected ? Theme.scheme.primary : Design.alpha(Theme.scheme.outlineVariant, 0.5)
        scale: tile.pointerOver ? 1.04 : 1.0
        Behavior on border.width { NumberAnimation { duration: 220 } }
        Behavior on border.color { ColorAnimation { duration: 220 } }
        Behavior on scale { NumberAnimation { duration: 120 } }

        ChatWallpaper {
            objectName: "wallpaper-tile-preview"
            anchors.fill: parent
            anchors.margins: 3
            radius: 13
            wallpaperId: tile.choice.id || ""
            path: tile.choice.path || ""
            blur: tile.choice.blur || 0
            dim: tile.choice.dim || 0
            accent: tile.accent
            dark: Theme.dark
            preview: true
        }
        Rectangle {
            objectName: "wallpaper-tile-check"
            visible: tile.selected
            width: 22; height: 22; radius: 11
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            anchors.margins: 6
            color: Theme.scheme.primary
            Image {
                anchors.centerIn: parent
                width: 15; height: 15
                sourceSize.width: 15; sourceSize.height: 15
                source: "image://icon/chats/icons/done?color=" + Theme.scheme.onPrimary.toString().substring(1)
            }
        }
    }

    Text {
        id: caption
        objectName: "wallpaper-tile-label"
        y: frame.height + 4
        width: tile.width
        textFormat: Text.PlainText
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.WordWrap
        maximumLineCount: 2
        elide: Text.ElideRight
        font: Theme.text.labelSmall
        color: tile.selected ? Theme.scheme.primary : Theme.scheme.onSurfaceVariant
        text: tile.label
    }
}
