import QtQuick
import Orlind.Design

// A key for the keypad's bottom-left slot: an icon in the primary colour.
// `iconName` names a picture of the app's icon set.
PasscodeKey {
    id: extra
    property string iconName: ""
    property bool simpleMode: false
    size: simpleMode ? 84 : 68
    Image {
        anchors.centerIn: parent
        readonly property real side: Math.round(extra.size * 0.45)
        width: side; height: side
        sourceSize.width: side; sourceSize.height: side
        source: extra.iconName.length > 0
                ? "image://icon/chats/icons/" + extra.iconName + "?color=" + Theme.scheme.primary.toString().substring(1) : ""
    }
}
