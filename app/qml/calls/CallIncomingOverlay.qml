import QtQuick
import QtQuick.Layouts
import Orlind.Design
import Orlind.Chats
import "../controls"

// The incoming call over whatever screen is open: who calls, how, and the answers.
Rectangle {
    id: overlay
    property var call
    property var l10n
    property bool simpleMode: false
    objectName: "call-incoming"
    // A caller the secretary puts through comes with its card and the callback answers.
    readonly property var card: overlay.call.card || ({})
    readonly property bool hasCard: card.headline !== undefined
    readonly property var callbacks: hasCard ? card.callbacks : []
    readonly property string peerTitle: PhoneFormat.bidi(overlay.call.peerName || (overlay.l10n ? overlay.l10n.unknownNumber : ""),
                                                         LayoutMirroring.enabled)
    color: Qt.alpha(Theme.scheme.scrim, 0.5)
    MouseArea { anchors.fill: parent }  // the screen below takes no taps meanwhile

    Rectangle {
        anchors.centerIn: parent
        width: Math.min(parent.width - 32, 420)
        height: column.implicitHeight + 48
        radius: 28
        color: Theme.scheme.surfaceContainerHigh
        ColumnLayout {
            id: column
            anchors.fill: parent
            anchors.margins: 24
            spacing: 12
            BigInitialsCircle {
                Layout.alignment: Qt.AlignHCenter
                name: overlay.call.peerName
                width: 88; height: 88; radius: 44
            }
            Text {
                objectName: "call-name"
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                elide: Text.ElideRight
                textFormat: Text.PlainText
                text: overlay.peerTitle
                color: Theme.scheme.onSurface
                font.pixelSize: 24
                font.bold: true
            }
            Text {
                objectName: "call-phone"
                visible: overlay.call.peerPhone.length > 0 && !overlay.hasCard
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                elide: Text.ElideRight
                textFormat: Text.PlainText
                text: PhoneFormat.bidi(overlay.call.peerPhone, LayoutMirroring.enabled)
                color: Theme.scheme.onSurfaceVariant
                font.pixelSize: 16
            }
            CallStatus {
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                call: overlay.call
                l10n: overlay.l10n
                color: Theme.scheme.onSurfaceVariant
                font.pixelSize: 18
            }
            SecretaryCallCard {
                visible: overlay.hasCard
                Layout.fillWidth: true
                card: overlay.card
                l10n: overlay.l10n
                simpleMode: overlay.simpleMode
            }
            CallControls {
                Layout.fillWidth: true
                Layout.topMargin: 12
                call: overlay.call
                l10n: overlay.l10n
                big: overlay.simpleMode
            }
            FilledButton {
                objectName: "call-callback"
                visible: overlay.hasCard && overlay.callbacks.length > 0
                Layout.fillWidth: true
                tonal: true
                implicitHeight: overlay.simpleMode ? 56 : 48
                text: visible && overlay.l10n ? overlay.l10n.live.format("callSecretaryCallback", [overlay.callbacks[0]]) : ""
                onClicked: overlay.call.callbackLater(overlay.callbacks[0])
            }
            SecretaryCallbackMore {
                visible: overlay.hasCard && overlay.callbacks.length >= 2
                Layout.fillWidth: true
                choices: overlay.callbacks
                l10n: overlay.l10n
                simpleMode: overlay.simpleMode
                onChosen: (minutes) => overlay.call.callbackLater(minutes)
            }
        }
    }
}
