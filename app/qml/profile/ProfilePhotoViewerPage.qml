pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Templates as T
import Orlind.Base
import Orlind.Design
import Orlind.Controls
import Orlind.Profile

// The full-screen photo viewer, above everything on black. Declare one
// anywhere and call `open(index, pages, title)`; each call shows a new viewer
// starting unzoomed at `index`, and `closed()` follows when it goes (back,
// Escape or its close button). `pages` is a list, one entry per page, each
// either a Component (made as the page, filling the screen) or a description:
//   {photo: {id, width, height, thumbnail, localPath}, userId, name, placeholder}
//     a profile photo (ProfilePhotoImage with contain fit), or
//   {source: url}
//     a picture shown whole (the avatar of a profile without photos).
// Every page pans and zooms up to 6 times; while the shown page is zoomed in
// the pages do not swipe, and leaving a page resets its zoom.
Item {
    id: root
    signal closed()
    // The viewer on screen, or null.
    property var viewer: null
    readonly property real maxZoom: 6
    Component.onDestruction: if (viewer) viewer.close()

    function open(index, pages, title) {
        if (viewer) viewer.close()
        const list = pages || []
        const start = Math.max(0, Math.min(index || 0, list.length - 1))
        viewer = viewerComponent.createObject(T.Overlay.overlay,
                                              { pages: list, startIndex: start, title: title || "" })
        viewer.open()
        return viewer
    }

    Component {
        id: viewerComponent
        T.Popup {
            id: popup
            function t(key) { return L10n && typeof L10n[key] === "string" ? L10n[key] : "" }
            property var pages: []
            property int startIndex: 0
            property string title: ""
            property int index: startIndex
            property bool zoomed: false
            readonly property int count: pages.length
            readonly property bool arrows: ProfileState.profileViewServices
                                           ? ProfileState.profileViewServices.photoArrows : true
            x: 0
            y: 0
            width: parent ? parent.width : 400
            height: parent ? parent.height : 600
            modal: true
            padding: 0
            closePolicy: T.Popup.CloseOnEscape
            onClosed: {
                if (root.viewer === popup) root.viewer = null
                root.closed()
                popup.destroy()
            }

            // The shown page's zoom changed.
            function pageZoomed(i, level) { if (i === index) zoomed = level > 1.01 }
            // Each page resets its own zoom when it stops being the current one.
            function go(delta) {
                const target = Math.max(0, Math.min(count - 1, index + delta))
                if (target === index) return
                pager.currentIndex = target
            }

            background: Rectangle { color: "black" }
            contentItem: face
            // The viewer's face, made with the popup, whose code reaches its pager by id.
            readonly property Rectangle face: Rectangle {
                objectName: "profile-photo-viewer"
                color: "black"
                focus: true
                Keys.onLeftPressed: if (!popup.zoomed) popup.go(-1)
                Keys.onRightPressed: if (!popup.zoomed) popup.go(1)

                Rectangle {
                    id: bar
                    width: parent.width
                    height: 56
                    color: "black"
                    z: 2
                    ToolButton {
                        id: closeButton
                        objectName: "profile-viewer-close"
                        anchors.verticalCenter: parent.verticalCenter
                        x: 4
                        icon.source: "image://icon/chats/icons/close?color=ffffff"
                        Accessible.name: popup.t("meetingClose")
                        onClicked: popup.close()
                    }
                    Column {
                        anchors.verticalCenter: parent.verticalCenter
                        anchors.left: closeButton.right
                        anchors.leftMargin: 8
                        anchors.right: parent.right
                        anchors.rightMargin: 16
                        Text {
                            objectName: "profile-viewer-title"
                            width: parent.width
                            visible: popup.title.length > 0
                            text: popup.title
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            maximumLineCount: 1
                            color: "white"
                            font: Theme.text.titleMedium
                        }
                        Text {
                            objectName: "profile-viewer-position"
                            width: parent.width
                            visible: popup.count >= 2
                            text: L10n
                                  ? L10n.live.format("contactPhotoOf", [popup.index + 1, popup.count]) : ""
                            textFormat: Text.PlainText
                            color: "#B3FFFFFF"
                            font: Theme.text.bodySmall
                        }
                    }
                }

                ListView {
                    id: pager
                    objectName: "profile-viewer-pages"
                    anchors.top: bar.bottom
                    anchors.bottom: parent.bottom
                    width: parent.width
                    clip: true
                    orientation: ListView.Horizontal
                    snapMode: ListView.SnapOneItem
                    highlightRangeMode: ListView.StrictlyEnforceRange
                    highlightMoveDuration: 0
                    boundsBehavior: Flickable.StopAtBounds
                    cacheBuffer: Math.max(0, width)
                    interactive: popup.count > 1 && !popup.zoomed
                    model: popup.count
                    currentIndex: popup.startIndex
                    onCurrentIndexChanged: {
                        if (currentIndex < 0 || currentIndex === popup.index) return
                        popup.index = currentIndex
                        popup.zoomed = false
                    }
                    delegate: Item {
                        id: page
                        required property int index
                        readonly property var entry: popup.pages[index]
                        readonly property bool isComponent: entry !== null && entry !== undefined
                                                            && typeof entry.createObject === "function"
                        width: pager.width
                        height: pager.height
                        clip: true
                        ListView.onIsCurrentItemChanged: if (!ListView.isCurrentItem) frame.reset()
                        Item {
                            // The pan-and-zoom frame: scaled about its centre, moved by dragging.
                            id: frame
                            objectName: "profile-viewer-photo-" + page.index
                            property real level: 1
                            width: page.width
                            height: page.height
                            scale: level
                            onLevelChanged: popup.pageZoomed(page.index, level)
                            // Zooming around the centre, by pinch, wheel or a caller.
                            function zoomTo(z) {
                                level = Math.max(1, Math.min(root.maxZoom, z))
                                if (level <= 1) { x = 0; y = 0 }
                            }
                            function reset() { level = 1; x = 0; y = 0 }
                            ComponentSlot {
                                anchors.fill: parent
                                fill: true
                                component: page.isComponent ? page.entry
                                           : page.entry && page.entry.source ? picturePage : photoPage
                            }
                            Component {
                                id: photoPage
                                ProfilePhotoImage {
                                    userId: page.entry && page.entry.userId ? page.entry.userId : ""
                                    photo: page.entry && page.entry.photo ? page.entry.photo : ({})
                                    name: page.entry && page.entry.name ? page.entry.name : ""
                                    placeholder: page.entry && page.entry.placeholder ? page.entry.placeholder : ""
                                    fit: "contain"
                                }
                            }
                            Component {
                                id: picturePage
                                Image {
                                    source: page.entry && page.entry.source ? page.entry.source : ""
                                    fillMode: Image.PreserveAspectFit
                                    asynchronous: true
                                }
                            }
                            DragHandler {
                                enabled: frame.level > 1
                                target: frame
                            }
                        }
                        PinchHandler {
                            target: null
                            property real startZoom: 1
                            onActiveChanged: if (active) startZoom = frame.level
                            onActiveScaleChanged: frame.zoomTo(startZoom * activeScale)
                        }
                        WheelHandler {
                            target: null
                            onWheel: (event) => frame.zoomTo(frame.level * (event.angleDelta.y > 0 ? 1.25 : 0.8))
                        }
                    }
                }

                PhotoArrow {
                    objectName: "profile-viewer-prev"
                    visible: popup.count >= 2 && popup.arrows
                    anchors.left: parent.left
                    anchors.leftMargin: 8
                    anchors.verticalCenter: pager.verticalCenter
                    next: false
                    pressAction: popup.index >= 1 ? function() { popup.go(-1) } : null
                    tooltip: popup.t("contactPhotoPrev")
                }
                PhotoArrow {
                    objectName: "profile-viewer-next"
                    visible: popup.count >= 2 && popup.arrows
                    anchors.right: parent.right
                    anchors.rightMargin: 8
                    anchors.verticalCenter: pager.verticalCenter
                    next: true
                    pressAction: popup.index < popup.count - 1 ? function() { popup.go(1) } : null
                    tooltip: popup.t("contactPhotoNext")
                }
            }
        }
    }
}
