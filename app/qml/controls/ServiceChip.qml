import QtQuick
import Orlind.Design

// The pill of day headers, notices and call lines over the wallpaper.
Item {
    id: root
    property string text: ""
    property color background: Theme.chat.serviceBackground
    property color foreground: Theme.chat.onService
    property url iconSource: ""
    // The words lead somewhere: underlined, as a link is.
    property bool link: false
    property bool large: Theme.simpleMode
    // The widest the chip may grow, padding included; the text shrinks past it.
    property real maxWidth: Infinity
    implicitWidth: pill.width + 48
    implicitHeight: pill.height + 16

    Rectangle {
        id: pill
        objectName: "service-chip-pill"
        readonly property real padH: root.large ? 14 : 10
        readonly property real padV: root.large ? 6 : 4
        anchors.centerIn: parent
        width: Math.min(row.implicitWidth + 2 * padH, Math.max(2 * padH, root.maxWidth - 48))
        height: row.implicitHeight + 2 * padV
        radius: 12
        color: root.background
        Row {
            id: row
            anchors.centerIn: parent
            spacing: 6
            Image {
                id: icon
                visible: String(root.iconSource).length > 0
                width: root.large ? 18 : 14
                height: width
                sourceSize.width: width
                sourceSize.height: height
                source: root.iconSource
                anchors.verticalCenter: parent.verticalCenter
            }
            WholeWords {
                objectName: "service-chip-text"
                text: root.text
                maxWidth: Math.max(1, root.maxWidth - 48 - 2 * pill.padH - (icon.visible ? icon.width + row.spacing : 0))
                style: Theme.tokens.serviceChipText
                color: root.foreground
                font.underline: root.link
                horizontalAlignment: Text.AlignHCenter
                lineHeight: Theme.tokens.serviceChipTextLineHeight
                lineHeightMode: Text.FixedHeight
            }
        }
    }
}
