import QtQuick
import QtQuick.Layouts
import Orlind.Base
import Orlind.Design
import Orlind.Controls

// The organizer's consent ask as a participant sees it: what agreeing means, and the two
// answers. In simple mode the answers stand full width, agree on top; otherwise side by side
// at the end of the line, decline first.
Rectangle {
    id: card
    objectName: "meeting-consent"
    property string text
    property bool simple: false
    signal answer(bool agree)
    function t(key) { return Texts.text(L10n, key) }
    radius: 16
    color: Theme.scheme.surfaceContainerHighest
    border.width: 1
    border.color: Theme.scheme.outlineVariant
    implicitHeight: content.implicitHeight + 24
    // Announced when it appears.
    Accessible.role: Accessible.AlertMessage
    Accessible.name: card.text

    ColumnLayout {
        id: content
        anchors { left: parent.left; right: parent.right; top: parent.top; margins: 12 }
        spacing: 12
        RowLayout {
            Layout.fillWidth: true
            spacing: 10
            Image {
                Layout.alignment: Qt.AlignTop
                width: 24; height: 24
                sourceSize.width: 24; sourceSize.height: 24
                source: "image://icon/meetings/icons/note?color=" + Theme.scheme.primary.toString().substring(1)
            }
            Text {
                objectName: "meeting-consent-text"
                Layout.fillWidth: true
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                text: card.text
                font: card.simple ? Theme.text.bodyLarge : Theme.text.bodyMedium
                color: Theme.scheme.onSurface
            }
        }
        GridLayout {
            Layout.fillWidth: !card.simple ? false : true
            Layout.alignment: Qt.AlignRight
            columns: card.simple ? 1 : 2
            rowSpacing: 8
            columnSpacing: 8
            layoutDirection: card.simple ? Qt.LeftToRight : Qt.RightToLeft
            FilledButton {
                objectName: "meeting-consent-agree"
                Layout.fillWidth: card.simple
                implicitHeight: card.simple ? 56 : Theme.tokens.buttonHeight
                text: card.t("meetingConsentAgree")
                onClicked: card.answer(true)
            }
            OutlinedButton {
                objectName: "meeting-consent-decline"
                Layout.fillWidth: card.simple
                implicitHeight: card.simple ? 56 : Theme.tokens.buttonHeight
                text: card.t("meetingConsentDecline")
                onClicked: card.answer(false)
            }
        }
    }
}
