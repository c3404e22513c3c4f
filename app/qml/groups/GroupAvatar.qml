import QtQuick
import Orlind.Controls

// A group's picture: its photo, or the gradient with the group art.
GradientAvatar {
    property string groupName: ""
    property url groupPhoto: ""
    property real size: 44
    name: groupName
    photo: groupPhoto
    radius: size / 2
    icon: "group"
}
