pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Templates as T
import Orlind.Design
import Orlind.Controls
import Orlind.App
import "../chats/ChatTexts.js" as Texts

// Appearance: the accent, the animations switch and the wallpaper for all chats.
// `appearance` is the appearance holder.
Rectangle {
    id: page
    objectName: "appearance-page"
    property var appearance: AppState.appearance
    color: Theme.scheme.surface

    // Opened as a page of its own above the settings, so it brings its way back.
    AppBar {
        id: bar
        objectName: "appearance-title"
        anchors.top: parent.top
        width: parent.width
        title: Texts.text(L10n, "appearanceTitle")
        leading: [
            IconButton {
                objectName: "appearance-back"
                visible: AppState.router !== null
                icon.source: "image://icon/chats/icons/arrow_back?color=" + Theme.scheme.onSurface.toString().substring(1)
                onClicked: AppState.router.pop()
            }
        ]
    }

    Flickable {
        id: scroller
        anchors.top: bar.bottom
        anchors.bottom: parent.bottom
        width: parent.width
        contentHeight: content.height + 32
        clip: true

        Column {
            id: content
            x: 16; y: 16
            width: scroller.width - 32
            spacing: 16

            Text {
                font: Theme.text.titleSmall
                color: Theme.scheme.primary
                text: Texts.text(L10n, "appearanceAccent")
            }
            Row {
                objectName: "appearance-accents"
                spacing: 12
                Repeater {
                    model: page.appearance.accents()
                    T.Button {
                        id: accentButton
                        required property var modelData
                        objectName: "accent-" + modelData.id
                        width: 40; height: 40
                        Accessible.name: Texts.text(L10n, "appearanceAccent" + modelData.id.charAt(0).toUpperCase() + modelData.id.slice(1))
                        onClicked: page.appearance.setAccentId(modelData.id)
                        background: Rectangle {
                            radius: 20
                            color: accentButton.modelData.seed
                            border.width: page.appearance.accent === accentButton.modelData.id ? 3 : 0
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
                    text: Texts.text(L10n, "appearanceAnimations")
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
                text: Texts.text(L10n, "wallpaperTitle")
            }
            // The presets in their groups, each tile the wallpaper itself at preview size.
            Column {
                objectName: "appearance-wallpapers"
                width: content.width
                spacing: 16
                Repeater {
                    model: page.appearance.wallpaperGroups()
                    Column {
                        id: group
                        required property var modelData
                        width: content.width
                        spacing: 8
                        Text {
                            textFormat: Text.PlainText
                            font: Theme.text.labelLarge
                            color: Theme.scheme.onSurfaceVariant
                            text: Texts.text(L10n, group.modelData.heading)
                        }
                        Flow {
                            width: group.width
                            spacing: 8
                            Repeater {
                                model: group.modelData.presets
                                T.Button {
                                    id: tile
                                    required property var modelData
                                    objectName: "wallpaper-" + modelData.id
                                    width: (content.width - 4 * 8) / 5
                                    height: width * 1.4
                                    property bool chosen: page.appearance.wallpaperId() === modelData.id
                                    Connections { target: page.appearance; function onChanged() { tile.chosen = page.appearance.wallpaperId() === tile.modelData.id } }
                                    onClicked: page.appearance.setWallpaperId(modelData.id)
                                    Accessible.name: Texts.text(L10n, modelData.nameKey)
                                    background: Item {
                                        ChatWallpaper {
                                            objectName: "wallpaper-art-" + tile.modelData.id
                                            anchors.fill: parent
                                            radius: 10
                                            wallpaperId: tile.modelData.id
                                            accent: page.appearance.accent
                                            dark: Theme.dark
                                            preview: true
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
                                        font: Theme.text.labelSmall
                                        color: Theme.scheme.onSurface
                                        text: Texts.text(L10n, tile.modelData.nameKey)
                                        bottomPadding: 6
                                    }
                                }
                            }
                        }
                    }
                }
            }
        }
    }
}
