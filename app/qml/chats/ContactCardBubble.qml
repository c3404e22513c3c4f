pragma ComponentBehavior: Bound
import QtQuick
import Orlind.Base
import Orlind.Design
import Orlind.Controls
import Orlind.Chats

// A shared contact: the name, the phone and, as they apply, "Message" (a chat
// with the contact's account) and "Call" (the phone). The card itself takes no taps.
RichCard {
    id: card
    property var face: ({})
    property string messageId: ""
    property string senderName: ""
    property bool simple: false
    property bool rtl: false
    signal messageAsked()
    signal callAsked()

    objectName: "contact-" + messageId
    readonly property color ink: Theme.scheme.onSurface
    readonly property string phoneLine: (face.phone || "").length > 0 ? PhoneFormat.shown(face.phone, rtl) : ""
    readonly property bool canWrite: !!face.canWrite
    readonly property bool canCall: !!face.canCall && phoneLine.length > 0

    Column {
        width: parent.width
        spacing: 8
        Text {
            objectName: "contact-sender-" + card.messageId
            visible: card.senderName.length > 0
            width: parent.width
            textFormat: Text.PlainText
            text: card.senderName
            font: Theme.text.labelMedium
            color: Theme.scheme.primary
            elide: Text.ElideRight
        }
        Row {
            width: parent.width
            spacing: 12
            GradientAvatar {
                id: avatar
                radius: 22
                name: card.face.name || ""
                icon: "person"
            }
            Column {
                width: parent.width - avatar.width - 12
                anchors.verticalCenter: avatar.verticalCenter
                spacing: 2
                Text {
                    objectName: "contact-name-" + card.messageId
                    width: parent.width
                    textFormat: Text.PlainText
                    text: card.face.name || ""
                    font: card.simple ? Theme.text.titleLarge : Theme.text.titleMedium
                    color: card.ink
                    wrapMode: Text.Wrap
                    maximumLineCount: 2
                    elide: Text.ElideRight
                }
                Text {
                    objectName: "contact-phone-" + card.messageId
                    visible: card.phoneLine.length > 0
                    width: parent.width
                    textFormat: Text.PlainText
                    text: card.phoneLine
                    font: Theme.text.bodyMedium
                    color: Design.alpha(card.ink, 0.72)
                    elide: Text.ElideRight
                }
                Text {
                    objectName: "contact-not-on-service-" + card.messageId
                    visible: !card.face.onOrlind
                    width: parent.width
                    textFormat: Text.PlainText
                    text: Texts.text(L10n, "contactNotOnOrlind")
                    font: Theme.text.bodySmall
                    color: Design.alpha(card.ink, 0.72)
                    wrapMode: Text.Wrap
                }
            }
        }
        Row {
            id: buttons
            visible: card.canWrite || card.canCall
            width: parent.width
            spacing: 8
            readonly property int count: (card.canWrite ? 1 : 0) + (card.canCall ? 1 : 0)
            FilledButton {
                objectName: "contact-message-" + card.messageId
                visible: card.canWrite
                tonal: true
                width: (buttons.width - (buttons.count - 1) * 8) / Math.max(1, buttons.count)
                text: Texts.text(L10n, "contactMessage")
                onClicked: card.messageAsked()
            }
            OutlinedButton {
                objectName: "contact-call-" + card.messageId
                visible: card.canCall
                width: (buttons.width - (buttons.count - 1) * 8) / Math.max(1, buttons.count)
                text: Texts.text(L10n, "contactCall")
                onClicked: card.callAsked()
            }
        }
    }
}
