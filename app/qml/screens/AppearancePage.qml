import QtQuick
import QtQuick.Templates as T
import Orlind.Design
import Orlind.Controls

// Appearance: the accent, the animations switch and the wallpaper for all chats.
// `appearance` is the appearance holder.
Rectangle {
    id: page
    objectName: "appearance-page"
    property var appearance: appearanceProvider
    color: Theme.scheme.surface

    // The first two light and dark stops of each preset, for the choice tiles.
    readonly property var tiles: [
        ["sci_astronomy", "wallpaperSciAstronomy", "#CFE6FB", "#B4D5F3", "#0A1428", "#16244A"],
        ["sci_geometry", "wallpaperSciGeometry", "#D6EFDC", "#C0E3CA", "#0C1712", "#15261E"],
        ["sci_math", "wallpaperSciMath", "#F7ECD5", "#EEDDBA", "#15131C", "#221E30"],
        ["sci_physics", "wallpaperSciPhysics", "#D3EEF1", "#B9E1E7", "#0A1820", "#12283A"],
        ["travel", "wallpaperTravel", "#E8F6F5", "#F2F8EA", "#0E1D21", "#121F29"],
        ["sunset", "wallpaperSunset", "#FFD3A5", "#FFA8A8", "#3B1D2E", "#2B1638"],
        ["ocean", "wallpaperOcean", "#C2E9FB", "#A1C4FD", "#0F2027", "#203A43"],
        ["aurora", "wallpaperAurora", "#A8EDEA", "#FED6E3", "#0B2E2E", "#1B1840"],
        ["mint", "wallpaperMint", "#D9F2E6", "#D9F2E6", "#0F231B", "#0F231B"],
        ["plain", "wallpaperPlain", "#EEF1F4", "#EEF1F4", "#0E161B", "#0E161B"]
    ]

    Column {
        anchors.fill: parent
        anchors.margins: 16
        spacing: 16

        Text {
            objectName: "appearance-title"
            font: Theme.text.titleLarge
            color: Theme.scheme.onSurface
            text: l10n.appearanceTitle
        }
        Text {
            font: Theme.text.titleSmall
            color: Theme.scheme.primary
            text: l10n.appearanceAccent
        }
        Row {
            objectName: "appearance-accents"
            spacing: 12
            Repeater {
                model: page.appearance.accents()
                T.Button {
                    objectName: "accent-" + modelData.id
                    width: 40; height: 40
                    Accessible.name: l10n["appearanceAccent" + modelData.id.charAt(0).toUpperCase() + modelData.id.slice(1)]
                    onClicked: page.appearance.setAccentId(modelData.id)
                    background: Rectangle {
                        radius: 20
                        color: modelData.seed
                        border.width: page.appearance.accent === modelData.id ? 3 : 0
                        border.color: Theme.scheme.onSurface
                    }
                }
            }
        }
        Item {
            width: parent.width
            height: 48
            Text {
                anchors.verticalCenter: parent.verticalCenter
                font: Theme.text.bodyLarge
                color: Theme.scheme.onSurface
                text: l10n.appearanceAnimations
            }
            AppSwitch {
                objectName: "appearance-animations"
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                checked: page.appearance.animations
                onToggled: page.appearance.setAnimations(checked)
            }
        }
        Text {
            font: Theme.text.titleSmall
            color: Theme.scheme.primary
            text: l10n.wallpaperTitle
        }
        Grid {
            objectName: "appearance-wallpapers"
            columns: 5
            spacing: 8
            Repeater {
                model: page.tiles
                T.Button {
                    id: tile
                    objectName: "wallpaper-" + modelData[0]
                    width: (page.width - 32 - 4 * 8) / 5
                    height: width * 1.4
                    property bool chosen: page.appearance.wallpaperId() === modelData[0]
                    Connections { target: page.appearance; function onChanged() { tile.chosen = page.appearance.wallpaperId() === modelData[0] } }
                    onClicked: page.appearance.setWallpaperId(modelData[0])
                    background: Rectangle {
                        radius: 10
                        border.width: tile.chosen ? 3 : 0
                        border.color: Theme.scheme.primary
                        gradient: Gradient {
                            GradientStop { position: 0; color: Theme.dark ? modelData[4] : modelData[2] }
                            GradientStop { position: 1; color: Theme.dark ? modelData[5] : modelData[3] }
                        }
                    }
                    contentItem: Text {
                        verticalAlignment: Text.AlignBottom
                        horizontalAlignment: Text.AlignHCenter
                        wrapMode: Text.WordWrap
                        font: Theme.text.labelSmall
                        color: Theme.scheme.onSurface
                        text: l10n[modelData[1]]
                        bottomPadding: 6
                    }
                }
            }
        }
    }
}
