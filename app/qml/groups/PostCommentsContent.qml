import QtQuick
import Orlind.Design
import Orlind.Controls

// The content of a post's comments button: the latest commenters (or a bubble while
// there are none), the words and a chevron.
Item {
    id: content
    property var names: []
    property string text: ""
    property string postId: ""
    property bool simple: false
    AvatarStack {
        id: stack
        visible: content.names.length > 0
        x: 10
        anchors.verticalCenter: parent.verticalCenter
        names: content.names
        r: content.simple ? 14 : 11
    }
    TintedIcon {
        id: bubbleIcon
        visible: content.names.length === 0
        x: 10
        anchors.verticalCenter: parent.verticalCenter
        size: content.simple ? 22 : 18
        name: "chat_bubble_outline"
        tint: Theme.scheme.primary
    }
    Text {
        textFormat: Text.PlainText
        objectName: "post-comments-text-" + content.postId
        anchors.left: stack.visible ? stack.right : bubbleIcon.right
        anchors.leftMargin: 10
        anchors.right: chevron.left
        anchors.verticalCenter: parent.verticalCenter
        text: content.text
        font.pixelSize: content.simple ? 18 : Theme.text.labelLarge.pixelSize
        font.weight: Font.DemiBold
        color: Theme.scheme.primary
        elide: Text.ElideRight
    }
    TintedIcon {
        id: chevron
        anchors.right: parent.right
        anchors.rightMargin: 6
        anchors.verticalCenter: parent.verticalCenter
        size: 20
        name: "chevron_right"
        tint: Theme.scheme.primary
    }
}
