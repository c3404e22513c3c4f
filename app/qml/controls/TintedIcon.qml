import QtQuick

// One of the app's icons (chats/icons), filled with `tint`.
Image {
    property string name: ""
    property color tint: "black"
    property real size: 24
    width: size
    height: size
    sourceSize.width: Math.round(size); sourceSize.height: Math.round(size)
    source: name.length > 0 ? "image://icon/chats/icons/" + name + "?color=" + tint.toString().substring(1) : ""
}
