pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Templates as T
import Orlind.Base
import Orlind.Design
import Orlind.Controls

// The wallpapers to pick from in three groups: patterns (with the own photo first, and the
// follow-the-others tile where offered), gradients and colours.
Column {
    id: grid
    objectName: "wallpaper-grid"
    property var appearance: AppWide.appearance
    // {id, path, blur, dim, custom} or null: the chat follows the others
    property var selection: null
    property bool offerDefault: false
    // A choice {id, blur, dim}, or null for "same as other chats".
    signal picked(var choice)
    signal photoAsked()
    readonly property real tileWidth: Math.floor((width - 4 * 8) / 5)
    function t(key) { return Texts.text(L10n, key) }
    function name(id) {
        const key = appearance ? appearance.wallpaperNameKey(id) : ""
        return key.length > 0 ? t(key) : id
    }
    spacing: 16

    component Tile: T.Button {
        id: tile
        property string label
        property bool chosen: false
        // {id, path, blur, dim}; null shows the add-photo mark instead
        property var paint: null
        width: grid.tileWidth
        height: Math.round(width * 1.4)
        Accessible.name: label
        Accessible.checkable: true
        Accessible.checked: chosen
        background: Rectangle {
            radius: 10
            color: Theme.scheme.surfaceContainerHighest
            ChatWallpaper {
                visible: tile.paint !== null
                anchors.fill: parent
                radius: 10
                wallpaperId: tile.paint ? tile.paint.id : ""
                path: tile.paint ? (tile.paint.path || "") : ""
                blur: tile.paint ? (tile.paint.blur || 0) : 0
                dim: tile.paint ? (tile.paint.dim || 0) : 0
                accent: grid.appearance ? grid.appearance.accent : ""
                dark: Theme.dark
                preview: true
            }
            Image {
                visible: tile.paint === null
                anchors.centerIn: parent
                anchors.verticalCenterOffset: -10
                width: 32; height: 32
                sourceSize.width: 32; sourceSize.height: 32
                source: "image://icon/chats/icons/photo_camera?color=" + Theme.scheme.primary.toString().substring(1)
            }
            Rectangle {
                anchors.fill: parent
                radius: 10
                color: "transparent"
                border.width: tile.chosen ? 3 : 0
                border.color: Theme.scheme.primary
            }
        }
        contentItem: Text {
            textFormat: Text.PlainText
            verticalAlignment: Text.AlignBottom
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            maximumLineCount: 2
            elide: Text.ElideRight
            font: Theme.text.labelSmall
            color: Theme.scheme.onSurface
            text: tile.label
            bottomPadding: 6
        }
    }

    Repeater {
        model: grid.appearance ? grid.appearance.wallpaperGroups() : []
        Column {
            id: group
            required property var modelData
            required property int index
            width: grid.width
            spacing: 8
            Text {
                textFormat: Text.PlainText
                font: Theme.text.labelLarge
                color: Theme.scheme.onSurfaceVariant
                text: grid.t(group.modelData.heading)
            }
            Flow {
                width: group.width
                spacing: 8
                Tile {
                    objectName: "wallpaper-tile-default"
                    visible: group.index === 0 && grid.offerDefault
                    label: grid.t("wallpaperUseDefault")
                    paint: grid.appearance ? grid.appearance.wallpaper : null
                    chosen: grid.selection === null
                    onClicked: grid.picked(null)
                }
                Tile {
                    objectName: "wallpaper-tile-custom"
                    visible: group.index === 0
                    label: grid.t("wallpaperPhoto")
                    chosen: !!grid.selection && !!grid.selection.custom
                    paint: chosen ? grid.selection : null
                    onClicked: grid.photoAsked()
                }
                Repeater {
                    model: group.modelData.presets
                    Tile {
                        required property var modelData
                        objectName: "wallpaper-tile-" + modelData.id
                        label: grid.name(modelData.id)
                        paint: ({ id: modelData.id, blur: 0, dim: 0 })
                        chosen: !!grid.selection && !grid.selection.custom && grid.selection.id === modelData.id
                        onClicked: grid.picked({ id: modelData.id, blur: 0, dim: 0 })
                    }
                }
            }
        }
    }
}
