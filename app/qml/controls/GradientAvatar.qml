import QtQuick
import Orlind.Design

// Rounded-square avatar: the photo, or the name's gradient with drawn art and
// initials. `radius` is half the side.
Item {
    id: root
    property string name: ""
    property url photo: ""
    property real radius: 20
    property bool online: false
    property string icon: "person"   // "person", "group" or "bot": the art without initials

    readonly property string key: name.length > 0 ? name : "?"
    readonly property string initials: Design.avatarInitials(name)
    readonly property var gradientColors: Design.avatarGradient(name)
    readonly property bool showsPhoto: String(photo).length > 0 && !picture.failed
    implicitWidth: 2 * radius
    implicitHeight: 2 * radius

    Rectangle {
        id: face
        anchors.fill: parent
        radius: Design.avatarCorners(root.radius)
        antialiasing: true
        clip: true
        gradient: Gradient {
            GradientStop { position: 0; color: root.gradientColors[0] }
            GradientStop { position: 1; color: root.gradientColors[1] }
        }
        Image {
            objectName: "avatar-art"
            anchors.fill: parent
            visible: !root.showsPhoto && status === Image.Ready
            fillMode: Image.PreserveAspectCrop
            sourceSize.width: width
            sourceSize.height: height
            source: Design.avatarArtUrl(root.name, root.icon)
        }
        Text {
            textFormat: Text.PlainText
            // A soft copy one pixel down stands in for the text shadow.
            anchors.centerIn: parent
            anchors.verticalCenterOffset: 1
            visible: initialsText.visible
            text: root.initials
            font: initialsText.font
            color: "#40000000"
        }
        Text {
            id: initialsText
            textFormat: Text.PlainText
            objectName: "avatar-initials"
            anchors.centerIn: parent
            visible: !root.showsPhoto && root.initials.length > 0
            text: root.initials
            color: "#FFFFFF"
            font.family: Theme.text.bodyLarge.family
            font.pixelSize: Math.max(1, Math.round(0.72 * root.radius))
            font.weight: 600
            font.letterSpacing: 0.3
            lineHeight: 1.0
        }
        // Painted inside the face's corners: a clip of the face would cut a square.
        RoundedPicture {
            id: picture
            objectName: "avatar-photo"
            anchors.fill: parent
            visible: root.showsPhoto && ready
            corner: face.radius
            source: root.photo
        }
    }
    Rectangle {
        objectName: "online-dot"
        readonly property real size: Design.avatarOnlineDotSize(root.radius)
        visible: root.online && !(String(root.photo).length > 0 && picture.failed)
        width: size
        height: size
        radius: size / 2
        x: root.width - size * 0.75
        y: root.height - size * 0.75
        color: Theme.chat.online
        border.width: 2
        border.color: Theme.scheme.surface
    }
}
