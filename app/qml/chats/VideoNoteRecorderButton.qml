pragma ComponentBehavior: Bound
import QtQuick
import Orlind.Design
import Orlind.Controls

// A round button of the video-note recorder: a white icon on its colour.
Rectangle {
    id: root
    property bool large: false
    property string icon: ""
    property color fill: "white"
    property string tip: ""
    signal clicked()

    width: large ? 72 : 56
    height: width
    radius: width / 2
    color: fill
    opacity: enabled ? 1 : 0.38
    Accessible.role: Accessible.Button
    Accessible.name: tip
    Accessible.onPressAction: if (root.enabled) root.clicked()
    TintedIcon {
        anchors.centerIn: parent
        size: root.large ? 32 : 26
        name: root.icon
        tint: "white"
    }
    HoverHandler { id: hover }
    TapHandler { onTapped: root.clicked() }
    AppToolTip { visible: hover.hovered; text: root.tip }
}
