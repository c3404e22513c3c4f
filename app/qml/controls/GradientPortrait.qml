import QtQuick
import Orlind.Design

// Full-bleed portrait: the photo, or a diagonal gradient with the initials.
Item {
    id: root
    property string name: ""
    property url photo: ""
    readonly property real side: Math.min(width, height) > 0 ? Math.min(width, height) : 160
    readonly property var gradientColors: Design.avatarGradient(name)
    readonly property string initials: Design.avatarInitials(name)
    readonly property bool showsPhoto: String(photo).length > 0 && picture.status !== Image.Error
    implicitWidth: 160
    implicitHeight: 160

    Item {
        anchors.fill: parent
        clip: true
        visible: !root.showsPhoto
        // A vertical gradient turned by -45 degrees runs from the top-left
        // corner to the bottom-right one.
        Rectangle {
            readonly property real diagonal: Math.sqrt(2) * Math.max(root.width, root.height)
            width: diagonal
            height: diagonal
            anchors.centerIn: parent
            rotation: -45
            gradient: Gradient {
                GradientStop { position: 0; color: root.gradientColors[0] }
                GradientStop { position: 1; color: root.gradientColors[1] }
            }
        }
    }
    Text {
        textFormat: Text.PlainText
        anchors.centerIn: parent
        visible: !root.showsPhoto && root.initials.length > 0
        text: root.initials
        color: "#FFFFFF"
        font.family: Theme.text.bodyLarge.family
        font.pixelSize: Math.max(1, Math.round(0.32 * root.side))
        font.weight: 600
        font.letterSpacing: 0.5
    }
    Image {
        id: picture
        anchors.fill: parent
        source: root.photo
        fillMode: Image.PreserveAspectCrop
        visible: root.showsPhoto && status === Image.Ready
    }
}
