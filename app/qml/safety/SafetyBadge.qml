import QtQuick
import Orlind.Design

// A rounded panel with an icon and a text: the state of the security code.
Rectangle {
    id: root
    property string iconName: ""
    property string text: ""
    property color fill: Theme.scheme.primaryContainer
    property color ink: Theme.scheme.onPrimaryContainer
    property bool large: false
    readonly property int iconSize: large ? 36 : 24
    radius: 16
    color: fill
    implicitHeight: Math.max(iconSize, label.implicitHeight) + 32
    height: implicitHeight

    Image {
        id: glyph
        x: 16
        anchors.verticalCenter: parent.verticalCenter
        width: root.iconSize
        height: root.iconSize
        sourceSize.width: root.iconSize
        sourceSize.height: root.iconSize
        source: "image://icon/chats/icons/" + root.iconName + "?color=" + root.ink.toString().substring(1)
    }
    Text {
        id: label
        anchors.left: glyph.right
        anchors.leftMargin: 12
        anchors.right: parent.right
        anchors.rightMargin: 16
        anchors.verticalCenter: parent.verticalCenter
        text: root.text
        textFormat: Text.PlainText
        font: root.large ? Theme.text.headlineSmall : Theme.text.bodyLarge
        color: root.ink
        wrapMode: Text.WordWrap
    }
}
