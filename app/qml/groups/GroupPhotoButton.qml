import QtQuick
import QtQuick.Templates as T
import Orlind.Design
import Orlind.Controls

// The group avatar with a camera badge; tapping it asks for a photo.
T.AbstractButton {
    id: control
    objectName: "group-photo"
    property string groupName: ""
    property url groupPhoto: ""
    property real size: 60
    implicitWidth: size
    implicitHeight: size
    opacity: enabled ? 1 : 0.6
    Accessible.role: Accessible.Button
    Accessible.name: text
    focusPolicy: Qt.StrongFocus

    contentItem: Item {
        GroupAvatar {
            anchors.fill: parent
            groupName: control.groupName
            groupPhoto: control.groupPhoto
            size: control.size
        }
        Rectangle {
            width: 0.6 * control.size
            height: width
            radius: width / 2
            x: control.size - width * 0.8
            y: control.size - height * 0.8
            color: Theme.scheme.primary
            Image {
                anchors.centerIn: parent
                width: 0.32 * control.size
                height: width
                sourceSize.width: width
                sourceSize.height: height
                source: "image://icon/chats/icons/photo_camera?color=" + Theme.scheme.onPrimary.toString().substring(1)
            }
        }
    }
    background: Rectangle {
        radius: Design.avatarCorners(control.size / 2)
        color: control.visualFocus ? Design.alpha(Theme.scheme.primary, 0.16) : "transparent"
    }
}
