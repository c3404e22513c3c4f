pragma ComponentBehavior: Bound
import QtQuick
import Orlind.Design
import Orlind.Controls

// The peer's portrait filling the room it is given, with a link bar at each side: the peer's
// on the left and this side's on the right whatever the text direction. Without room for a
// portrait of at least 96 in both directions it shows nothing rather than a squeezed one.
Item {
    id: portrait
    property string name
    property var l10n
    // "" for a side whose level is not shown: its place stays empty.
    property string theirLevel: ""
    property string ownLevel: ""
    property bool between: false
    readonly property real boxWidth: Math.min(portrait.width - 20, 480)
    readonly property real boxHeight: Math.min(portrait.height, 2 * portrait.boxWidth)
    readonly property bool roomy: portrait.boxWidth >= 96 && portrait.boxHeight >= 96

    Row {
        visible: portrait.roomy
        anchors.centerIn: parent
        spacing: 4
        LayoutMirroring.enabled: false
        LayoutMirroring.childrenInherit: true
        // Each bar is made when its side's level first shows, so its first fade starts from
        // the colour that side showed last.
        ComponentSlot {
            anchors.verticalCenter: parent.verticalCenter
            width: 6
            height: portrait.boxHeight
            active: portrait.theirLevel !== ""
            component: Component {
                CallLinkBar {
                    theirs: true
                    between: portrait.between
                    level: portrait.theirLevel
                    l10n: portrait.l10n
                    barHeight: portrait.boxHeight
                }
            }
        }
        Item {
            width: portrait.boxWidth
            height: portrait.boxHeight
            Rectangle {  // the shadow under the picture
                x: 0
                y: 8
                width: parent.width
                height: parent.height
                radius: 28
                color: Qt.rgba(0, 0, 0, 0.16)
            }
            // The design system's gradient portrait of the name, in a rounded box (a rounded
            // rectangle draws its own gradient inside its corners).
            Rectangle {
                id: face
                objectName: "call-portrait"
                readonly property var colours: Design.avatarGradient(portrait.name)
                anchors.fill: parent
                radius: 28
                antialiasing: true
                gradient: Gradient {
                    GradientStop { position: 0; color: face.colours[0] }
                    GradientStop { position: 1; color: face.colours[1] }
                }
                Accessible.role: Accessible.Graphic
                Accessible.name: portrait.name
                Text {
                    textFormat: Text.PlainText
                    anchors.centerIn: parent
                    text: Design.avatarInitials(portrait.name)
                    color: "#FFFFFF"
                    font.family: Theme.text.bodyLarge.family
                    font.pixelSize: Math.max(1, Math.round(0.32 * Math.min(parent.width, parent.height)))
                    font.weight: Font.DemiBold
                }
            }
        }
        ComponentSlot {
            anchors.verticalCenter: parent.verticalCenter
            width: 6
            height: portrait.boxHeight
            active: portrait.ownLevel !== ""
            component: Component {
                CallLinkBar {
                    between: portrait.between
                    level: portrait.ownLevel
                    l10n: portrait.l10n
                    barHeight: portrait.boxHeight
                }
            }
        }
    }
}
