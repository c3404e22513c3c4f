pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Templates as T
import Orlind.Base
import Orlind.Design
import Orlind.Controls
import Orlind.Settings

// The wallpaper of one chat: the chat in its look, the tiles (with "same as other chats",
// which takes the chat's own choice away) and, for an own photo, its blur and darkening.
// Every pick is stored at once; the sheet keeps no state of its own.
BottomSheet {
    id: sheet
    objectName: "chat-wallpaper-sheet-panel"
    property string chatId: ""
    property var appearance: AppWide.appearance
    readonly property bool simple: !!AppWide.settings && AppWide.settings.simpleMode
    // The chat's own choice, or null while it follows the wallpaper of all chats.
    readonly property var own: appearance && chatId.length > 0 ? (appearance.chatWallpapers[chatId] || null) : null
    readonly property var shown: own ? own : (appearance ? appearance.wallpaper : ({}))
    // Opens at 0.8 of the window and grows to 0.95 once the list is moved.
    property bool grown: false
    function t(key) { return Texts.text(L10n, key) }
    parent: T.Overlay.overlay
    modal: true
    height: parent ? Math.round(parent.height * (grown ? 0.95 : 0.8)) : 600
    enter: Transition { NumberAnimation { property: "position"; to: 1; duration: 150 } }
    exit: Transition { NumberAnimation { property: "position"; to: 0; duration: 150 } }
    onAboutToShow: { grown = false; list.contentY = 0 }

    AppearancePageController {
        id: photos
        onPickFailed: { snack.text = sheet.t("wallpaperPickFailed"); snack.open() }
    }

    Flickable {
        id: list
        objectName: "chat-wallpaper-sheet"
        width: sheet.availableWidth
        height: sheet.availableHeight
        contentHeight: content.implicitHeight + 16
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        onContentYChanged: if (contentY > 0) sheet.grown = true

        Column {
            id: content
            width: list.width
            spacing: 12
            Text {
                objectName: "chat-wallpaper-title"
                width: parent.width
                textFormat: Text.PlainText
                wrapMode: Text.WordWrap
                font: Theme.text.titleLarge
                color: Theme.scheme.onSurface
                text: sheet.t("wallpaperForChat")
            }
            WallpaperPreview {
                objectName: "chat-wallpaper-preview"
                width: parent.width
                height: 200
                choice: sheet.shown
                accent: sheet.appearance ? sheet.appearance.accent : ""
                simple: sheet.simple
            }
            WallpaperGrid {
                objectName: "chat-wallpaper-grid"
                width: parent.width
                appearance: sheet.appearance
                selection: sheet.own
                offerDefault: true
                onPicked: (choice) => sheet.appearance.setChatWallpaperId(sheet.chatId, choice ? choice.id : "")
                onPhotoAsked: photos.pickPhoto(sheet.chatId)
            }
            CustomWallpaperSliders {
                objectName: "chat-wallpaper-sliders"
                visible: !!sheet.own && !!sheet.own.custom
                width: parent.width
                choice: sheet.own ? sheet.own : ({})
                onBlurMoved: (v) => sheet.appearance.setChatWallpaperBlur(sheet.chatId, v)
                onDimMoved: (v) => sheet.appearance.setChatWallpaperDim(sheet.chatId, v)
            }
        }
    }

    SnackBar {
        id: snack
        objectName: "chat-wallpaper-snack"
        Timer { running: snack.visible; interval: 3000; onTriggered: snack.close() }
    }
}
