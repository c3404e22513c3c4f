import QtQuick
import Orlind.Design

// The product's name as a logo: the first letter in coral, slightly larger.
Text {
    id: root
    objectName: "orlind-wordmark"
    readonly property real base: Theme.tokens.appBarTitle.pixelSize > 0 ? Theme.tokens.appBarTitle.pixelSize : 20
    readonly property string name: Design.productName
    textFormat: Text.RichText
    text: "<span style=\"color:#E8590C; font-weight:800; font-size:" + Math.round((base + 3) * 1.08)
          + "px\">" + name.charAt(0) + "</span>" + name.substring(1)
    font.family: Theme.text.bodyLarge.family
    font.pixelSize: base + 3
    font.weight: 700
    font.letterSpacing: -0.4
    color: Theme.scheme.onSurface
    wrapMode: Text.NoWrap
    fontSizeMode: Text.HorizontalFit
    minimumPixelSize: 8
    verticalAlignment: Text.AlignVCenter
    Accessible.role: Accessible.StaticText
    Accessible.name: name
}
