import QtQuick
import Orlind.Design

// One tinted icon of the safety screens: `name` is "safety/<file>" or "chats/<file>".
Image {
    property string name: ""
    property color tint: Theme.scheme.onSurfaceVariant
    property real size: 24
    width: size
    height: size
    sourceSize.width: size
    sourceSize.height: size
    source: name.length > 0 ? "image://icon/" + name.split("/")[0] + "/icons/" + name.split("/")[1]
                              + "?color=" + tint.toString().substring(1) : ""
}
