import QtQuick
import QtQuick.Templates as T
import Orlind.Design
import Orlind.Controls
import "../chats/ChatTexts.js" as Texts

// The gallery's pictures full screen, one at a time, whole (contained). It
// only reads the photos.
T.Popup {
    id: viewer
    objectName: "gallery-viewer"
    property var items: []
    property string name: ""
    property int index: 0
    function show(i) { index = i; open() }
    function hex(c) { return c.toString().substring(1) }
    parent: T.Overlay.overlay
    x: 0
    y: 0
    width: parent ? parent.width : 400
    height: parent ? parent.height : 400
    modal: true
    closePolicy: T.Popup.CloseOnEscape
    background: Rectangle { color: "black" }
    readonly property var item: index >= 0 && index < items.length ? items[index] : null

    contentItem: Item {
        Image {
            anchors.fill: parent
            fillMode: Image.PreserveAspectFit
            source: viewer.item ? (viewer.item.placeholder || viewer.item.thumbnail || "") : ""
            visible: picture.status !== Image.Ready
        }
        Image {
            id: picture
            objectName: "gallery-viewer-picture"
            anchors.fill: parent
            fillMode: Image.PreserveAspectFit
            asynchronous: true
            source: viewer.item ? (viewer.item.picture || "") : ""
        }
        IconButton {
            objectName: "gallery-viewer-close"
            anchors.top: parent.top
            anchors.left: parent.left
            anchors.margins: 8
            icon.source: "image://icon/chats/icons/close?color=ffffff"
            Accessible.name: Texts.text(l10n, "close")
            onClicked: viewer.close()
        }
        IconButton {
            objectName: "gallery-viewer-previous"
            visible: viewer.index > 0
            anchors.verticalCenter: parent.verticalCenter
            anchors.left: parent.left
            icon.source: "image://icon/chats/icons/arrow_back?color=ffffff"
            onClicked: viewer.index -= 1
        }
        IconButton {
            objectName: "gallery-viewer-next"
            visible: viewer.index < viewer.items.length - 1
            anchors.verticalCenter: parent.verticalCenter
            anchors.right: parent.right
            icon.source: "image://icon/chats/icons/arrow_forward?color=ffffff"
            onClicked: viewer.index += 1
        }
    }
}
