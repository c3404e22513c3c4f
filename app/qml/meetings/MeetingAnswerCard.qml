pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import Orlind.Base
import Orlind.Design
import Orlind.Controls

// The answer an expert gave: its title, the text and the sources, at most 220 high and
// scrolling inside.
Rectangle {
    id: card
    objectName: "meeting-expert-answer"
    property var view: null
    readonly property var sources: card.view ? card.view.answerSources : []
    function t(key) { return Texts.text(L10n, key) }
    radius: 16
    color: Theme.scheme.surfaceContainerHighest
    implicitHeight: Math.min(220, body.implicitHeight + 16)
    clip: true

    Flickable {
        id: scroller
        anchors.fill: parent
        anchors.margins: 8
        contentHeight: body.implicitHeight
        boundsBehavior: Flickable.StopAtBounds
        ColumnLayout {
            id: body
            width: scroller.width
            spacing: 6
            RowLayout {
                Layout.fillWidth: true
                Text {
                    objectName: "meeting-expert-answer-title"
                    Layout.fillWidth: true
                    Layout.leftMargin: 4
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    text: card.view ? card.view.answerTitle : ""
                    font.family: Theme.text.titleMedium.family
                    font.pixelSize: Theme.text.titleMedium.pixelSize
                    font.bold: true
                    color: Theme.scheme.onSurface
                }
                IconButton {
                    id: close
                    objectName: "meeting-expert-answer-close"
                    icon.source: "image://icon/chats/icons/close?color=" + Theme.scheme.onSurfaceVariant.toString().substring(1)
                    Accessible.role: Accessible.Button
                    Accessible.name: card.t("meetingClose")
                    AppToolTip { visible: close.hovered; text: card.t("meetingClose") }
                    onClicked: card.view.closeAnswer()
                }
            }
            TextEdit {
                objectName: "meeting-expert-answer-text"
                Layout.fillWidth: true
                Layout.leftMargin: 4
                Layout.rightMargin: 4
                readOnly: true
                selectByMouse: true
                textFormat: TextEdit.PlainText
                wrapMode: TextEdit.Wrap
                text: card.view ? card.view.answerText : ""
                font: Theme.text.bodyMedium
                color: Theme.scheme.onSurface
            }
            Text {
                objectName: "meeting-expert-answer-sources"
                visible: card.sources.length > 0
                Layout.leftMargin: 4
                Layout.topMargin: 4
                textFormat: Text.PlainText
                text: card.t("meetingSources")
                font: Theme.text.labelLarge
                color: Theme.scheme.onSurfaceVariant
            }
            Repeater {
                model: card.sources
                TextEdit {
                    required property string modelData
                    objectName: "meeting-expert-answer-source"
                    Layout.fillWidth: true
                    Layout.leftMargin: 4
                    Layout.rightMargin: 4
                    readOnly: true
                    selectByMouse: true
                    textFormat: TextEdit.PlainText
                    wrapMode: TextEdit.Wrap
                    text: modelData
                    font: Theme.text.bodySmall
                    color: Theme.scheme.primary
                }
            }
        }
    }
}
