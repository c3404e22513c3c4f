import QtQuick
import Orlind.Design

// A topic's face in a circle: its emoji, else a hash sign for a topic and
// speech bubbles for General. `size` is the radius.
Rectangle {
    id: root
    property string emoji: ""
    property bool general: false
    property real size: 22
    implicitWidth: 2 * size
    implicitHeight: 2 * size
    width: implicitWidth
    height: implicitHeight
    radius: size
    color: Theme.scheme.secondaryContainer
    Text {
        textFormat: Text.PlainText
        objectName: "topic-icon-emoji"
        anchors.centerIn: parent
        visible: root.emoji.length > 0
        text: root.emoji
        font.family: Theme.text.bodyLarge.family
        font.pixelSize: 0.95 * root.size
        color: Theme.scheme.onSecondaryContainer
    }
    Image {
        anchors.centerIn: parent
        visible: root.emoji.length === 0
        width: root.size
        height: root.size
        sourceSize.width: width
        sourceSize.height: height
        source: "image://icon/groups/icons/" + (root.general ? "forum_outlined" : "tag") + "?color="
                + Theme.scheme.onSecondaryContainer.toString().substring(1)
    }
}
