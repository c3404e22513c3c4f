import QtQuick
import QtQuick.Controls
import Orlind.Design
import "ChatTexts.js" as Texts

// The full-window photo viewer over an album: black, with a top bar holding
// the way back and the title (the photo's text, else its position), and one
// page per photo. Pictures are decoded at most 2048 pixels wide whatever the
// file claims; one that does not decode shows the broken-image glyph.
Rectangle {
    id: viewer
    property var items: []
    property int index: 0
    readonly property var current: (index >= 0 && index < items.length ? items[index] : null) || ({})
    signal closed()

    objectName: "photo-viewer"
    color: "black"
    visible: false
    focus: visible

    function show(list, at) {
        items = list
        index = at
        pages.setCurrentIndex(at)
        visible = true
        forceActiveFocus()
    }
    function close() {
        visible = false
        items = []
        closed()
    }
    Keys.onEscapePressed: close()
    Keys.onLeftPressed: if (index > 0) pages.setCurrentIndex(index - 1)
    Keys.onRightPressed: if (index < items.length - 1) pages.setCurrentIndex(index + 1)

    MouseArea { anchors.fill: parent; acceptedButtons: Qt.AllButtons }  // the conversation below takes nothing

    SwipeView {
        id: pages
        objectName: items.length > 1 ? "viewer-pages" : ""
        anchors.top: bar.bottom
        anchors.bottom: parent.bottom
        width: parent.width
        clip: true
        interactive: viewer.items.length > 1
        // a jump to the opened photo shows at once; swipes still slide
        Component.onCompleted: contentItem.highlightMoveDuration = 0
        onCurrentIndexChanged: if (currentIndex >= 0) viewer.index = currentIndex
        Repeater {
            model: viewer.items
            Item {
                required property var modelData
                Image {
                    id: picture
                    objectName: "viewer-photo-" + parent.modelData.id
                    anchors.fill: parent
                    anchors.margins: 8
                    source: parent.modelData.source || ""
                    sourceSize.width: 2048
                    fillMode: Image.PreserveAspectFit
                    asynchronous: true
                    cache: false
                }
                TintedIcon {
                    objectName: "viewer-broken-" + parent.modelData.id
                    anchors.centerIn: parent
                    visible: picture.status === Image.Error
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
        ToolButton {
            id: backButton
            objectName: "viewer-back"
            anchors.verticalCenter: parent.verticalCenter
            x: 4
            icon.source: "image://icon/chats/icons/arrow_back?color=ffffff"
            onClicked: viewer.close()
        }
        Text {
            objectName: (viewer.current.text || "").length > 0 ? "viewer-title" : "viewer-position"
            anchors.verticalCenter: parent.verticalCenter
            anchors.left: backButton.right
            anchors.leftMargin: 8
            anchors.right: parent.right
            anchors.rightMargin: 16
            textFormat: Text.PlainText
            elide: Text.ElideRight
            maximumLineCount: 1
            color: "white"
            font: Theme.text.titleMedium
            text: (viewer.current.text || "").length > 0 ? viewer.current.text.replace(/\n/g, " ")
                : viewer.items.length > 1 ? (viewer.index + 1) + " / " + viewer.items.length : ""
        }
    }
}
