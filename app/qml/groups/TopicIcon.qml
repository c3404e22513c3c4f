import QtQuick
import Orlind.Design
import "../chats"

// A topic's round icon: its emoji, else "#" for a topic and speech bubbles
// for the general one. `size` is the radius.
Rectangle {
    id: icon
    property var topic: ({})
    property real size: 24
    readonly property string emoji: topic.emoji || ""
    width: 2 * size
    height: 2 * size
    radius: size
    color: Theme.scheme.secondaryContainer
    Text {
        anchors.centerIn: parent
        visible: icon.emoji.length > 0
        text: icon.emoji
        font.pixelSize: 0.95 * icon.size
    }
    TintedIcon {
        anchors.centerIn: parent
        visible: icon.emoji.length === 0
        size: icon.size
        name: (icon.topic.id || "").length > 0 ? "tag" : "forum"
        tint: Theme.scheme.onSecondaryContainer
    }
}
