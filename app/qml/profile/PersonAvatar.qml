import QtQuick
import Orlind.Controls

// A person's avatar: the picture, else the name's initials on its gradient,
// else the person symbol. `picture` is a data URL of the JPEG (empty: none);
// `size` is the side in logical pixels. Never marked online.
Item {
    id: root
    property string name: ""
    property url picture: ""
    property real size: 60
    implicitWidth: size
    implicitHeight: size

    GradientAvatar {
        objectName: "person-avatar"
        anchors.fill: parent
        name: root.name
        photo: root.picture
        radius: root.size / 2
        online: false
        icon: "person"
    }
}
