pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Templates as T
import Orlind.Design
import Orlind.Controls

// One accent to pick: a disc in the accent's gradient for the current brightness, ringed
// in its deeper colour and checked while chosen.
T.Button {
    id: dot
    // {id, light: [top, bottom], dark: [top, bottom]}
    property var accent: ({})
    property bool chosen: false
    property string label: ""
    property bool motion: true
    readonly property var pair: (Theme.dark ? accent.dark : accent.light) || ["#888888", "#666666"]
    objectName: "accent-" + (accent.id || "")
    width: 48; height: 48
    Accessible.role: Accessible.Button
    Accessible.name: label
    Accessible.checkable: true
    Accessible.checked: chosen
    AppToolTip { visible: dot.hovered && dot.label.length > 0; text: dot.label }
    background: Rectangle {
        radius: 24
        color: "transparent"
        border.width: 2.5
        border.color: dot.chosen ? dot.pair[1] : "transparent"
        Behavior on border.color { enabled: dot.motion; ColorAnimation { duration: 220; easing.type: Easing.OutCubic } }
        Rectangle {
            anchors.fill: parent
            anchors.margins: 3 + 2.5
            radius: width / 2
            // the diagonal, top left to bottom right
            gradient: Gradient {
                orientation: Gradient.Horizontal
                GradientStop { position: 0; color: dot.pair[0] }
                GradientStop { position: 1; color: dot.pair[1] }
            }
            rotation: 45
        }
        Image {
            objectName: dot.objectName + "-check"
            anchors.centerIn: parent
            width: 22; height: 22
            sourceSize.width: 22; sourceSize.height: 22
            source: "image://icon/chats/icons/done?color=ffffff"
            opacity: dot.chosen ? 1 : 0
            Behavior on opacity { enabled: dot.motion; NumberAnimation { duration: 120 } }
        }
    }
    contentItem: Item {}
}
