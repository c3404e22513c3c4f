import QtQuick
import Orlind.Design

// Count pill; no text gives a small dot.
Rectangle {
    id: root
    property string text: ""
    readonly property real paddingH: Theme.tokens.badgePaddingH
    implicitHeight: text.length > 0 ? Math.max(16, label.implicitHeight) : 6
    implicitWidth: text.length > 0 ? Math.max(implicitHeight, label.implicitWidth + 2 * paddingH) : 6
    radius: height / 2
    color: Theme.tokens.badgeBackground
    Text {
        id: label
        textFormat: Text.PlainText
        objectName: "badge-label"
        anchors.centerIn: parent
        visible: root.text.length > 0
        text: root.text
        font: Theme.tokens.badgeLabel
        color: Theme.tokens.badgeText
    }
}
