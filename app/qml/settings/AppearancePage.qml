pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import Orlind.Base
import Orlind.Design
import Orlind.Controls
import Orlind.Settings

// Appearance: a chat in the chosen look, the theme, the accent, the wallpaper of all chats
// (an own photo with its blur and darkening), the animations and the licences of the fonts.
Rectangle {
    id: page
    objectName: "appearance-page"
    property var appearance: AppWide.appearance
    readonly property var settings: AppWide.settings
    readonly property bool simple: !!settings && settings.simpleMode
    readonly property var wallpaper: appearance ? appearance.wallpaper : ({})
    function t(key) { return Texts.text(L10n, key) }
    function accentName(id) { return t("appearanceAccent" + id.charAt(0).toUpperCase() + id.slice(1)) }
    color: Theme.scheme.surface

    AppearancePageController {
        id: controller
        onPickFailed: { snack.text = page.t("wallpaperPickFailed"); snack.open() }
    }

    component Section: Text {
        Layout.topMargin: 16
        Layout.bottomMargin: 8
        textFormat: Text.PlainText
        font: Theme.text.titleSmall
        color: Theme.scheme.primary
    }

    // Opened as a page of its own above the settings, so it brings its way back.
    AppBar {
        id: bar
        objectName: "appearance-title"
        anchors.top: parent.top
        width: parent.width
        title: page.t("appearanceTitle")
        leading: [
            BackButton {
                objectName: "appearance-back"
                visible: AppWide.router !== null
                onClicked: AppWide.router.pop()
            }
        ]
    }

    Flickable {
        id: scroller
        objectName: "appearance-list"
        anchors.top: bar.bottom
        anchors.bottom: parent.bottom
        anchors.horizontalCenter: parent.horizontalCenter
        width: Math.min(parent.width, 680)
        contentHeight: content.implicitHeight + 32
        clip: true

        ColumnLayout {
            id: content
            x: 16; y: 16
            width: scroller.width - 32
            spacing: 0

            WallpaperPreview {
                Layout.fillWidth: true
                Layout.preferredHeight: 270
                choice: page.wallpaper
                accent: page.appearance ? page.appearance.accent : ""
                simple: page.simple
            }

            Section { text: page.t("theme") }
            SegmentedButton {
                objectName: "appearance-theme"
                Layout.fillWidth: true
                readonly property var modes: ["system", "light", "dark"]
                labels: [page.t("themeSystem"), page.t("themeLight"), page.t("themeDark")]
                keys: ["appearance-theme-system", "appearance-theme-light", "appearance-theme-dark"]
                currentIndex: Math.max(0, modes.indexOf(page.settings ? page.settings.themeMode : "system"))
                onActivated: (i) => page.settings.setThemeModeByName(modes[i])
            }

            Section { text: page.t("appearanceAccent") }
            Flow {
                objectName: "appearance-accents"
                Layout.fillWidth: true
                spacing: 12
                Repeater {
                    model: page.appearance ? page.appearance.accents() : []
                    AccentDot {
                        required property var modelData
                        accent: modelData
                        chosen: !!page.appearance && page.appearance.accent === modelData.id
                        label: page.accentName(modelData.id)
                        motion: !page.simple && !!page.appearance && page.appearance.animations
                        onClicked: page.appearance.setAccentId(modelData.id)
                    }
                }
            }

            Section { text: page.t("wallpaperTitle") }
            WallpaperGrid {
                objectName: "appearance-wallpapers"
                Layout.fillWidth: true
                appearance: page.appearance
                selection: page.wallpaper
                offerDefault: false
                // "none" is the default wallpaper here
                onPicked: (choice) => page.appearance.setWallpaperId(choice ? choice.id : "sci_astronomy")
                onPhotoAsked: controller.pickPhoto()
            }
            CustomWallpaperSliders {
                objectName: "appearance-photo-sliders"
                visible: !!page.wallpaper.custom
                Layout.fillWidth: true
                Layout.topMargin: 8
                choice: page.wallpaper
                onBlurMoved: (v) => page.appearance.setWallpaperBlur(v)
                onDimMoved: (v) => page.appearance.setWallpaperDim(v)
            }

            Rectangle {
                Layout.fillWidth: true
                Layout.topMargin: 16
                implicitHeight: cardRows.implicitHeight
                radius: 12
                color: Theme.scheme.surfaceContainerLow
                ColumnLayout {
                    id: cardRows
                    width: parent.width
                    spacing: 0
                    ListTile {
                        id: animationsRow
                        objectName: "appearance-animations"
                        Layout.fillWidth: true
                        text: page.t("appearanceAnimations")
                        enabled: !page.simple
                        readonly property bool on: !page.simple && !!page.appearance && page.appearance.animations
                        trailing: Component {
                            AppSwitch {
                                objectName: "appearance-animations-switch"
                                checked: animationsRow.on
                                enabled: animationsRow.enabled
                                onToggled: { const v = checked; checked = Qt.binding(() => animationsRow.on); page.appearance.setAnimations(v) }
                            }
                        }
                        onClicked: page.appearance.setAnimations(!on)
                    }
                    ListTile {
                        objectName: "appearance-licenses"
                        Layout.fillWidth: true
                        text: page.t("appearanceLicenses")
                        trailing: Component {
                            Image {
                                width: 24; height: 24
                                sourceSize.width: 24; sourceSize.height: 24
                                source: "image://icon/chats/icons/chevron_right?color=" + Theme.scheme.onSurfaceVariant.toString().substring(1)
                            }
                        }
                        onClicked: AppWide.router.openLicences()
                    }
                }
            }
            Text {
                objectName: "appearance-attribution"
                Layout.fillWidth: true
                Layout.topMargin: 12
                textFormat: Text.PlainText
                wrapMode: Text.WordWrap
                font: Theme.text.bodySmall
                color: Theme.scheme.onSurfaceVariant
                text: "Inter typeface by Rasmus Andersson, SIL Open Font License 1.1. "
                      + "Flag images from Twemoji by Twitter, Inc. and other contributors, CC BY 4.0."
            }
        }
    }

    SnackBar {
        id: snack
        objectName: "appearance-snack"
        Timer { running: snack.visible; interval: 3000; onTriggered: snack.close() }
    }
}
