import QtQuick
import Orlind.Design

// An icon of the onboarding set, tinted in `color`, centred in its row.
Image {
    property string name: ""
    property color color: Theme.scheme.primary
    property int size: 48
    width: size
    height: size
    sourceSize.width: size
    sourceSize.height: size
    anchors.horizontalCenter: parent ? parent.horizontalCenter : undefined
    source: name.length > 0 ? "image://icon/onboarding/icons/" + name + "?color=" + color.toString().substring(1) : ""
}
