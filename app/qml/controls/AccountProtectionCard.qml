import QtQuick
import QtQuick.Templates as T
import Orlind.Base
import Orlind.Design

// The settings card of the account's protection: a waiting move or sign-in
// first, else whether the PIN is on. A tap opens the protection page.
T.ItemDelegate {
    id: card
    objectName: "settings-security"
    property var security: AppWide.accountSecurity
    readonly property bool pending: security ? security.recoveries.length > 0 : false
    readonly property bool pinOn: security ? security.pinSet : false
    function t(key) { return L10n && typeof L10n[key] === "string" ? L10n[key] : "" }
    implicitHeight: Math.max(72, content.implicitHeight + 24)
    implicitWidth: 360
    onClicked: if (AppWide.router) AppWide.router.go("/settings/security")
    // Announced as the hub's other rows are: its title, and what it says of the protection.
    Accessible.role: Accessible.ListItem
    Accessible.name: titleText.text
    Accessible.description: subtitleText.text
    background: Item {
        Rectangle {
            anchors.fill: parent
            anchors.leftMargin: 16
            anchors.rightMargin: 16
            anchors.topMargin: 4
            anchors.bottomMargin: 4
            radius: 16
            color: card.pending ? Theme.scheme.errorContainer : Theme.scheme.surfaceContainerLow
            Rectangle {
                anchors.fill: parent
                radius: parent.radius
                color: Theme.scheme.onSurface
                opacity: card.pressed ? 0.08 : 0
            }
        }
    }

    Row {
        id: content
        anchors.verticalCenter: parent.verticalCenter
        x: 32
        width: parent.width - 64
        spacing: 16
        readonly property color ink: card.pending ? Theme.scheme.onErrorContainer : Theme.scheme.onSurface
        Image {
            objectName: card.pending ? "settings-security-warning" : card.pinOn ? "settings-security-on" : "settings-security-off"
            anchors.verticalCenter: parent.verticalCenter
            width: 32; height: 32; sourceSize.width: 32; sourceSize.height: 32
            source: "image://icon/chats/icons/" + (card.pending ? "gpp_maybe" : card.pinOn ? "check_circle" : "shield")
                    + "?color=" + (card.pending ? Theme.scheme.onErrorContainer : card.pinOn ? Theme.scheme.primary
                                                                                             : Theme.scheme.onSurfaceVariant).toString().substring(1)
        }
        Column {
            width: parent.width - 32 - 16 - 24 - 16
            anchors.verticalCenter: parent.verticalCenter
            Text {
                id: titleText
                objectName: "settings-security-title"
                textFormat: Text.PlainText
                width: parent.width
                wrapMode: Text.Wrap
                font: Theme.text.bodyLarge
                color: content.ink
                text: card.t(card.pending ? "g1RecoveryCardTitle" : "g1SecurityTitle")
            }
            Text {
                id: subtitleText
                objectName: "settings-security-subtitle"
                textFormat: Text.PlainText
                width: parent.width
                wrapMode: Text.Wrap
                font: Theme.text.bodyMedium
                color: card.pending ? Theme.scheme.onErrorContainer : Theme.scheme.onSurfaceVariant
                text: card.t(card.pending ? "g1Details" : card.pinOn ? "g1PinOn" : "g1PinOff")
            }
        }
        Text {
            textFormat: Text.PlainText
            anchors.verticalCenter: parent.verticalCenter
            font.pixelSize: 20
            color: content.ink
            text: LayoutMirroring.enabled ? "\u2039" : "\u203A"
        }
    }
}
