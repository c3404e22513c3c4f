import QtQuick
import Orlind.Design

// The product's name as a logo: the first letter in coral, slightly larger, the rest in
// the text colour of the surface it stands on. Scaled down, never up, to fit its width.
Item {
    id: root
    objectName: "orlind-wordmark"
    readonly property real base: Theme.tokens.appBarTitle.pixelSize > 0 ? Theme.tokens.appBarTitle.pixelSize : 20
    readonly property string name: Design.productName
    // On-surface by default; a host on another surface passes its own text colour.
    property color textColor: Theme.scheme.onSurface
    readonly property real fit: width > 0 && row.implicitWidth > width ? width / row.implicitWidth : 1

    implicitWidth: row.implicitWidth
    implicitHeight: row.implicitHeight
    Accessible.role: Accessible.StaticText
    Accessible.name: name

    Row {
        id: row
        // The name reads left to right in every language; it stands at the start edge.
        LayoutMirroring.enabled: false
        LayoutMirroring.childrenInherit: true
        x: root.LayoutMirroring.enabled ? root.width - width * scale : 0
        anchors.verticalCenter: parent.verticalCenter
        scale: root.fit
        transformOrigin: Item.Left
        Text {
            objectName: "orlind-wordmark-initial"
            anchors.baseline: rest.baseline
            text: root.name.charAt(0)
            textFormat: Text.PlainText
            color: "#E8590C"
            font.family: Theme.text.bodyLarge.family
            font.pixelSize: Math.round((root.base + 3) * 1.08)
            font.weight: 800
            Accessible.ignored: true
        }
        Text {
            id: rest
            objectName: "orlind-wordmark-rest"
            text: root.name.substring(1)
            textFormat: Text.PlainText
            color: root.textColor
            font.family: Theme.text.bodyLarge.family
            font.pixelSize: root.base + 3
            font.weight: 700
            font.letterSpacing: -0.4
            lineHeight: 1.1
            Accessible.ignored: true
        }
    }
}
