import QtQuick
import QtQuick.Layouts
import Orlind.Design

// The secretary's summary of a caller it puts through: the headline, its lines and why it
// matters, framed in the error colour when urgent. The caller's words are shown as written.
Rectangle {
    id: card
    property var card: ({})
    property var l10n
    property bool simpleMode: false
    readonly property bool urgent: !!card.card.urgent
    readonly property color accent: urgent ? Theme.scheme.error : Theme.scheme.primary
    objectName: "call-card"
    implicitHeight: column.implicitHeight + 32
    radius: 24
    color: Theme.scheme.surfaceContainerHighest
    border.width: urgent ? 2 : 0
    border.color: Theme.scheme.error

    ColumnLayout {
        id: column
        anchors.fill: parent
        anchors.margins: 16
        spacing: 4
        Text {
            objectName: "call-card-headline"
            Layout.fillWidth: true
            text: card.card.headline || ""
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font: card.simpleMode ? Theme.text.headlineSmall : Theme.text.titleLarge
            color: Theme.scheme.onSurface
        }
        Repeater {
            model: card.card.lines || []
            delegate: Text {
                required property var modelData
                required property int index
                objectName: "call-card-line-" + index
                Layout.fillWidth: true
                text: modelData
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font: Theme.text.bodyLarge
                color: Theme.scheme.onSurface
            }
        }
        RowLayout {
            objectName: "call-card-why"
            visible: (card.card.reason || "").length > 0
            Layout.fillWidth: true
            Layout.topMargin: 8
            spacing: 8
            Accessible.role: Accessible.StaticText
            Accessible.name: (card.l10n ? card.l10n.callSecretaryWhy : "") + ": " + (card.card.reason || "")
            Image {
                Layout.preferredWidth: 22
                Layout.preferredHeight: 22
                sourceSize.width: 22; sourceSize.height: 22
                source: "image://icon/chats/icons/" + (card.urgent ? "error_outline" : "star") + "?color="
                        + card.accent.toString().substring(1)
            }
            Text {
                Layout.fillWidth: true
                text: card.card.reason || ""
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.family: Theme.text.bodyLarge.family
                font.pixelSize: Theme.text.bodyLarge.pixelSize
                font.weight: 600
                color: card.accent
            }
        }
    }
}
