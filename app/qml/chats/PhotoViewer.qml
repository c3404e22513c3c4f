pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Orlind.Base
import Orlind.Design
import Orlind.Controls

// The full-window photo viewer over an album: black, with a top bar holding
// the way back, the title (the photo's text, else its position), the HD
// download and the save buttons, and one page per photo. The current photo
// zooms (wheel or pinch, up to `album.maxZoom`) and pans; while it is zoomed
// in the pages do not swipe. Pictures are decoded at most 2048 pixels wide
// whatever the file claims; one that does not decode shows its thumbnail, else
// the broken-image glyph.
Rectangle {
    id: viewer
    property var album: null
    readonly property var items: album ? album.items : null
    readonly property int count: items ? items.count : 0
    readonly property int index: album ? album.index : 0
    signal closed()

    // The bar's buttons: white glyphs on black, lit faintly under the pointer (the platform
    // style's light hover square would swallow a white glyph).
    component ViewerButton: ToolButton {
        id: viewerButton
        background: Rectangle {
            implicitWidth: 40
            implicitHeight: 40
            radius: height / 2
            color: viewerButton.down ? Qt.rgba(1, 1, 1, 0.28) : viewerButton.hovered ? Qt.rgba(1, 1, 1, 0.14) : "transparent"
        }
    }

    objectName: "photo-viewer"
    color: "black"
    visible: album !== null
    focus: visible

    // The pages follow the album's index once they exist; until then their
    // own index changes while they are made say nothing.
    property bool synced: false
    onAlbumChanged: {
        synced = false
        if (!album) return
        forceActiveFocus()
        firstSync.restart()
    }
    // Made for an album already open: it starts as a change to it does.
    Component.onCompleted: if (album) { forceActiveFocus(); firstSync.restart() }
    // Both run once the pages took in the change, on the next turn of the event loop.
    Timer {
        id: firstSync
        interval: 0
        onTriggered: {
            if (!viewer.album) return
            pages.setCurrentIndex(viewer.album.index)
            viewer.synced = true
        }
    }
    Timer {
        id: jump
        property int at: 0
        interval: 0
        onTriggered: if (viewer.album) pages.setCurrentIndex(at)
    }
    Connections {
        target: viewer.album
        function onJumpRequested(at) { jump.at = at; jump.restart() }
    }
    function close() { closed() }
    Keys.onEscapePressed: close()
    Keys.onLeftPressed: if (index > 0 && !album.zoomed) pages.setCurrentIndex(index - 1)
    Keys.onRightPressed: if (index < count - 1 && !album.zoomed) pages.setCurrentIndex(index + 1)

    MouseArea { anchors.fill: parent; acceptedButtons: Qt.AllButtons }  // the conversation below takes nothing

    SwipeView {
        id: pages
        objectName: viewer.count > 1 ? "viewer-pages" : ""
        anchors.top: bar.bottom
        anchors.bottom: parent.bottom
        width: parent.width
        clip: true
        interactive: viewer.count > 1 && !(viewer.album && viewer.album.zoomed)
        // a jump to the opened photo shows at once; swipes still slide
        Component.onCompleted: contentItem.highlightMoveDuration = 0
        onCurrentIndexChanged: if (viewer.synced && currentIndex >= 0 && viewer.album) viewer.album.index = currentIndex
        Repeater {
            model: viewer.items
            Item {
                id: page
                required property var model
                required property int index
                readonly property bool current: viewer.album !== null && index === viewer.album.index
                clip: true
                onCurrentChanged: zoom.reset()
                Item {
                    // The pan-and-zoom frame: scaled about its centre, moved by dragging.
                    id: zoom
                    objectName: "viewer-zoom-" + page.model.id
                    readonly property real maxZoom: viewer.album ? viewer.album.maxZoom : 8
                    property real level: 1
                    width: page.width
                    height: page.height
                    scale: level
                    function zoomBy(factor) { setZoom(level * factor) }
                    function setZoom(z) {
                        level = Math.max(1, Math.min(maxZoom, z))
                        if (level <= 1) { x = 0; y = 0 }
                        if (page.current && viewer.album) viewer.album.zoomChanged(level)
                    }
                    function reset() { level = 1; x = 0; y = 0 }
                    Image {
                        id: picture
                        objectName: "viewer-photo-" + page.model.id
                        anchors.fill: parent
                        anchors.margins: 8
                        source: page.model.source || ""
                        sourceSize.width: 2048
                        fillMode: Image.PreserveAspectFit
                        asynchronous: true
                        cache: false
                        visible: status !== Image.Error
                    }
                    Image {
                        objectName: "viewer-thumb-" + page.model.id
                        anchors.fill: parent
                        anchors.margins: 8
                        visible: (String(picture.source) === "" || picture.status === Image.Error) && String(source) !== ""
                        source: page.model.thumb || ""
                        fillMode: Image.PreserveAspectFit
                        cache: false
                    }
                    DragHandler {
                        enabled: page.current && zoom.level > 1
                        target: zoom
                    }
                }
                PinchHandler {
                    enabled: page.current
                    target: null
                    property real startZoom: 1
                    onActiveChanged: if (active) startZoom = zoom.level
                    onActiveScaleChanged: zoom.setZoom(startZoom * activeScale)
                }
                WheelHandler {
                    enabled: page.current
                    target: null
                    onWheel: (event) => zoom.zoomBy(event.angleDelta.y > 0 ? 1.25 : 0.8)
                }
                TintedIcon {
                    objectName: "viewer-broken-" + page.model.id
                    anchors.centerIn: parent
                    visible: picture.status === Image.Error && (page.model.thumb || "") === ""
                    size: 64
                    name: "broken_image"
                    tint: "white"
                }
            }
        }
    }

    Rectangle {
        id: bar
        width: parent.width
        height: 56
        color: "black"
        ViewerButton {
            id: backButton
            objectName: "viewer-back"
            // Icons at the bar's size: the platform style's tool buttons draw them at 16.
            icon.width: 24
            icon.height: 24
            anchors.verticalCenter: parent.verticalCenter
            x: 4
            icon.source: "image://icon/chats/icons/arrow_back?color=ffffff"
            Accessible.name: Texts.text(L10n, "back")
            onClicked: viewer.close()
        }
        Text {
            objectName: viewer.album && viewer.album.titleIsText ? "viewer-title" : "viewer-position"
            anchors.verticalCenter: parent.verticalCenter
            anchors.left: backButton.right
            anchors.leftMargin: 8
            anchors.right: actions.left
            anchors.rightMargin: 8
            textFormat: Text.PlainText
            elide: Text.ElideRight
            maximumLineCount: 1
            color: "white"
            font: Theme.text.titleMedium
            text: viewer.album ? viewer.album.title : ""
        }
        Row {
            id: actions
            anchors.right: parent.right
            anchors.rightMargin: 4
            anchors.verticalCenter: parent.verticalCenter
            spacing: 2
            BusyIndicator {
                objectName: "viewer-hd-busy"
                visible: viewer.album !== null && viewer.album.hd === "busy"
                running: visible
                width: 28
                height: 28
                anchors.verticalCenter: parent.verticalCenter
                palette.dark: "white"
            }
            ViewerButton {
                objectName: "viewer-hd"
                icon.width: 24
                icon.height: 24
                visible: viewer.album !== null && viewer.album.hd === "offer"
                anchors.verticalCenter: parent.verticalCenter
                icon.source: "image://icon/chats/icons/hd?color=ffffff"
                text: Texts.text(L10n, "downloadHd")
                display: AbstractButton.TextBesideIcon
                palette.buttonText: "white"
                onClicked: viewer.album.downloadHd()
            }
            ViewerButton {
                id: saveButton
                objectName: "viewer-save"
                icon.width: 24
                icon.height: 24
                visible: viewer.album !== null && viewer.album.canSaveCurrent
                anchors.verticalCenter: parent.verticalCenter
                icon.source: "image://icon/chats/icons/download?color=ffffff"
                Accessible.name: Texts.text(L10n, "attachmentSave")
                AppToolTip { visible: saveButton.hovered; text: saveButton.Accessible.name }
                onClicked: viewer.album.save()
            }
            ViewerButton {
                id: more
                objectName: "viewer-more"
                icon.width: 24
                icon.height: 24
                visible: viewer.album !== null && viewer.album.canSaveAll
                anchors.verticalCenter: parent.verticalCenter
                icon.source: "image://icon/chats/icons/more_vert?color=ffffff"
                Accessible.name: Texts.text(L10n, "moreOptions")
                onClicked: moreMenu.open()
                Menu {
                    id: moreMenu
                    y: more.height
                    MenuItem {
                        objectName: "viewer-save-all"
                        icon.source: "image://icon/chats/icons/download?color=" + Theme.scheme.onSurface.toString().substring(1)
                        text: Texts.text(L10n, "saveAllToGallery")
                        onTriggered: viewer.album.saveAll()
                    }
                }
            }
        }
    }
}
