import QtQuick
import Orlind.Base
import Orlind.Design
import Orlind.Controls

// What a bubble shows of a view-once message: a round glyph with its "1"
// badge (a crossed-out eye once spent), the title, the hint, and a tap that
// opens it only while a received one is unopened.
Row {
    id: face
    property var info: ({})
    property string messageId: ""
    property bool outgoing: false
    property color textColor: "black"
    signal openAsked()

    readonly property color faded: Design.alpha(textColor, outgoing ? 0.78 : 0.6)
    readonly property string title: face.info.titleKey === "viewOnceOpenedBy"
        ? L10n.live.format("viewOnceOpenedBy", [face.info.openedBy || 0])
        : face.info.kindTitle ? ChatTexts.kindWord(L10n, face.info.titleKey) + " · " + Texts.text(L10n, "viewOnceLabel")
        : Texts.text(L10n, face.info.titleKey || "")
    readonly property string hint: face.info.hintKey ? Texts.text(L10n, face.info.hintKey) : ""

    objectName: "view-once-" + messageId
    spacing: 10
    Accessible.role: face.info.tappable ? Accessible.Button : Accessible.StaticText
    Accessible.name: hint.length > 0 ? title + ". " + hint : title

    Rectangle {
        width: 44; height: 44; radius: 22
        color: face.info.spent ? "transparent" : Design.alpha(face.textColor, 0.12)
        border.width: 1.5
        border.color: face.info.spent ? face.faded : face.textColor
        TintedIcon {
            anchors.centerIn: parent
            size: 24
            name: ({spent: "visibility_off", video: "movie", voice: "mic", photo: "image"})[face.info.glyph] || "image"
            tint: face.info.spent ? face.faded : face.textColor
        }
        Rectangle {
            visible: !face.info.spent
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            width: 16; height: 16; radius: 8
            color: face.textColor
            Text {
                anchors.centerIn: parent
                text: "1"
                font: Theme.text.labelSmall
                color: face.outgoing ? Theme.chat.outgoingTop : Theme.chat.incomingBubble
            }
        }
    }
    Column {
        anchors.verticalCenter: parent.verticalCenter
        Text {
            textFormat: Text.PlainText
            objectName: (face.info.spent ? "view-once-opened-" : "view-once-title-") + face.messageId
            text: face.title
            color: face.info.spent ? face.faded : face.textColor
            font.pixelSize: Theme.tokens.messageText.pixelSize
            font.weight: face.info.spent ? Font.Normal : Font.DemiBold
            font.italic: !!face.info.spent
        }
        Text {
            textFormat: Text.PlainText
            objectName: "view-once-hint-" + face.messageId
            visible: face.hint.length > 0
            text: face.hint
            color: Design.alpha(face.textColor, 0.85)
            font: Theme.text.bodyMedium
        }
    }
    TapHandler {
        enabled: !!face.info.tappable
        onTapped: face.openAsked()
    }
}
