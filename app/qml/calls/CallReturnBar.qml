import QtQuick
import Orlind.Design
import Orlind.Chats

// The bar above the app's screens while the call is minimised; a tap brings the call back.
Rectangle {
    id: bar
    property var call
    property var l10n
    objectName: "call-return-bar"
    height: 40
    color: Theme.scheme.primary
    Text {
        anchors.centerIn: parent
        width: parent.width - 32
        horizontalAlignment: Text.AlignHCenter
        elide: Text.ElideRight
        color: Theme.scheme.onPrimary
        font.pixelSize: 14
        textFormat: Text.PlainText
        text: PhoneFormat.bidi(bar.call.peerName || (bar.l10n ? bar.l10n.unknownNumber : ""), LayoutMirroring.enabled) + "  ·  " + (bar.l10n && bar.l10n.callReturn ? bar.l10n.callReturn : "")
    }
    MouseArea {
        anchors.fill: parent
        onClicked: bar.call.restore()
    }
}
