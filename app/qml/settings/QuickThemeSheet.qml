pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Templates as T
import Orlind.Base
import Orlind.Design
import Orlind.Controls

// Theme and wallpaper without leaving the chat: the brightness, the wallpaper tiles and
// whether they change this chat or all chats. Every choice is stored at once; the sheet
// reads everything it shows from the settings and keeps no state of its own.
BottomSheet {
    id: sheet
    objectName: "quick-theme-sheet-panel"
    property string chatId: ""
    property var appearance: AppWide.appearance
    property var settings: AppWide.settings
    readonly property bool motion: !!AppWide.motionEnabled && AppWide.motionEnabled.on
    readonly property bool own: !!appearance && chatId.length > 0 && appearance.chatWallpapers[chatId] !== undefined
    // The wallpaper this chat paints now; read again on every change of either setting.
    readonly property var current: {
        if (!appearance) return ({})
        appearance.wallpaper
        appearance.chatWallpapers
        return appearance.wallpaperFor(chatId)
    }
    readonly property var tiles: {
        const out = []
        if (current.custom) out.push({ id: "custom", choice: current, label: t("wallpaperPhoto"), selected: true })
        const presets = appearance ? appearance.wallpaperPresetList() : []
        for (const id of presets)
            out.push({ id: id, choice: { id: id, blur: 0, dim: 0 }, label: name(id), selected: current.id === id })
        return out
    }
    // The all-settings button opens the appearance page once the sheet is gone.
    property bool settingsAsked: false
    function t(key) { return Texts.text(L10n, key) }
    function name(id) {
        const key = appearance ? appearance.wallpaperNameKey(id) : ""
        return key.length > 0 ? t(key) : id
    }
    function pickTile(id) {
        // The photo tile is the present wallpaper already.
        if (id === "custom") return
        if (own) appearance.setChatWallpaperId(chatId, id)
        else appearance.setWallpaperId(id)
    }
    function pickScope(thisChat) {
        if (thisChat === own) return
        if (thisChat) appearance.copyWallpaperToChat(chatId)
        else appearance.setChatWallpaperId(chatId, "")
    }
    parent: T.Overlay.overlay
    modal: true
    height: parent ? Math.min(implicitHeight, Math.round(parent.height * 0.9)) : implicitHeight
    enter: Transition { NumberAnimation { property: "position"; to: 1; duration: sheet.motion ? 200 : 0 } }
    exit: Transition { NumberAnimation { property: "position"; to: 0; duration: sheet.motion ? 200 : 0 } }
    T.Overlay.modal: Rectangle { color: Design.alpha(Theme.scheme.scrim, 0.12) }
    onAboutToShow: { settingsAsked = false; list.contentY = 0 }
    onClosed: if (settingsAsked) { settingsAsked = false; AppWide.router.openAppearance() }

    // A row of segments, each an icon and its label, exactly one of them selected.
    component Segments: Rectangle {
        id: segments
        // [{key, text, icon}]
        property var parts: []
        property int selectedIndex: -1
        signal chosen(int index)
        height: 48
        radius: height / 2
        color: "transparent"
        border.width: 1
        border.color: Theme.scheme.outline
        Row {
            anchors.fill: parent
            Repeater {
                model: segments.parts
                Rectangle {
                    id: segment
                    required property var modelData
                    required property int index
                    readonly property bool selected: index === segments.selectedIndex
                    width: segments.width / Math.max(1, segments.parts.length)
                    height: segments.height
                    radius: index === 0 || index === segments.parts.length - 1 ? height / 2 : 0
                    color: selected ? Theme.tokens.segmentSelected : "transparent"
                    Accessible.role: Accessible.Button
                    Accessible.name: modelData.text
                    Accessible.selected: selected
                    Row {
                        anchors.centerIn: parent
                        width: Math.min(implicitWidth, segment.width - 16)
                        spacing: 6
                        Image {
                            anchors.verticalCenter: parent.verticalCenter
                            width: 18; height: 18
                            sourceSize.width: 18; sourceSize.height: 18
                            source: "image://icon/" + segment.modelData.icon + "?color=" + Theme.scheme.onSurface.toString().substring(1)
                        }
                        SegmentLabel {
                            objectName: segment.modelData.key
                            property bool selected: segment.selected
                            anchors.verticalCenter: parent.verticalCenter
                            width: Math.min(implicitWidth, segment.width - 40)
                            height: segment.height
                            label: segment.modelData.text
                        }
                    }
                    HoverHandler { id: segmentHover; cursorShape: Qt.PointingHandCursor }
                    TapHandler { onTapped: segments.chosen(segment.index) }
                    AppToolTip { visible: segmentHover.hovered; text: segment.modelData.text }
                }
            }
        }
    }

    Flickable {
        id: list
        objectName: "quick-theme-sheet"
        width: sheet.availableWidth
        height: sheet.availableHeight
        implicitHeight: content.implicitHeight
        contentHeight: content.implicitHeight
        clip: true
        boundsBehavior: Flickable.StopAtBounds

        Column {
            id: content
            width: list.width
            spacing: 12
            Text {
                objectName: "quick-theme-title"
                width: parent.width
                textFormat: Text.PlainText
                wrapMode: Text.WordWrap
                font: Theme.text.titleLarge
                color: Theme.scheme.onSurface
                text: sheet.t("appearanceQuickTitle")
            }
            Text {
                textFormat: Text.PlainText
                font: Theme.text.labelLarge
                color: Theme.scheme.onSurfaceVariant
                text: sheet.t("theme")
            }
            Segments {
                objectName: "quick-theme-mode"
                width: parent.width
                readonly property var modes: ["light", "dark", "system"]
                parts: [
                    { key: "quick-theme-light", text: sheet.t("themeLight"), icon: "chats/icons/light_mode" },
                    { key: "quick-theme-dark", text: sheet.t("themeDark"), icon: "chats/icons/dark_mode" },
                    { key: "quick-theme-system", text: sheet.t("themeSystem"), icon: "chats/icons/brightness_auto" }
                ]
                selectedIndex: sheet.settings ? Math.max(0, modes.indexOf(sheet.settings.themeMode)) : 2
                onChosen: (index) => sheet.settings.setThemeModeByName(modes[index])
            }
            Text {
                textFormat: Text.PlainText
                font: Theme.text.labelLarge
                color: Theme.scheme.onSurfaceVariant
                text: sheet.t("wallpaperTitle")
            }
            Flickable {
                id: strip
                objectName: "quick-wallpaper-strip"
                width: parent.width
                height: tiles.height + 8
                contentWidth: tiles.width + 8
                contentHeight: height
                flickableDirection: Flickable.HorizontalFlick
                boundsBehavior: Flickable.StopAtBounds
                clip: true
                Row {
                    id: tiles
                    y: 4
                    x: 4
                    spacing: 8
                    Repeater {
                        model: sheet.tiles
                        WallpaperTile {
                            required property var modelData
                            objectName: "quick-wallpaper-" + modelData.id
                            label: modelData.label
                            selected: modelData.selected
                            choice: modelData.choice
                            accent: sheet.appearance ? sheet.appearance.accent : ""
                            onClicked: sheet.pickTile(modelData.id)
                        }
                    }
                }
            }
            Segments {
                objectName: "quick-wallpaper-scope"
                width: parent.width
                parts: [
                    { key: "quick-scope-chat", text: sheet.t("appearanceQuickThisChat"), icon: "chats/icons/chat_bubble" },
                    { key: "quick-scope-all", text: sheet.t("appearanceQuickAllChats"), icon: "chats/icons/forum" }
                ]
                selectedIndex: sheet.own ? 0 : 1
                onChosen: (index) => sheet.pickScope(index === 0)
            }
            TextButton {
                id: allSettings
                objectName: "quick-theme-all-settings"
                text: sheet.t("appearanceQuickAllSettings")
                onClicked: { sheet.settingsAsked = true; sheet.close() }
                contentItem: Row {
                    spacing: 8
                    Image {
                        anchors.verticalCenter: parent.verticalCenter
                        width: 18; height: 18
                        sourceSize.width: 18; sourceSize.height: 18
                        source: "image://icon/secretary/icons/tune?color=" + Theme.scheme.primary.toString().substring(1)
                    }
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        textFormat: Text.PlainText
                        text: allSettings.text
                        font: allSettings.font
                        color: Theme.scheme.primary
                    }
                }
            }
        }
    }
}
