pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Templates as T
import Orlind.Design
import Orlind.Controls
import Orlind.Chats

// The buttons under a bot's message, in lines that wrap. Once one is chosen (the
// data layer marks it) or a press of this page waits (`pending`), the block is
// locked: every button is disabled and the chosen one carries a check mark.
// The bubble places it under its text and passes `pressAsked` on to the page's
// BotViews.press with the message id.
Flow {
    id: block
    // {id, label, style ("normal", "primary", "danger"), chosen} per button.
    required property var buttons
    required property string messageId
    // The button whose press this page started, or "".
    property string pending: ""
    property bool simple: false
    signal pressAsked(string buttonId)

    readonly property bool locked: block.pending.length > 0 || block.buttons.some((b) => !!b.chosen)
    spacing: 6
    Accessible.role: Accessible.Grouping

    Repeater {
        model: block.buttons
        delegate: T.Button {
            id: button
            required property var modelData
            readonly property bool chosen: !!button.modelData.chosen || button.modelData.id === block.pending
            readonly property string kind: button.modelData.style || "normal"
            readonly property color ink: button.kind === "primary" ? Theme.scheme.onPrimary
                                       : button.kind === "danger" ? Theme.scheme.error : Theme.scheme.primary
            objectName: "bot-button-" + block.messageId + "-" + button.modelData.id
            enabled: !block.locked
            // Never wider than the block; a long label is cut.
            width: Math.min(implicitWidth, block.width)
            implicitWidth: implicitContentWidth + leftPadding + rightPadding
            implicitHeight: block.simple ? 48 : 36
            leftPadding: 14
            rightPadding: 14
            text: button.modelData.label || ""
            Accessible.name: button.text
            Accessible.checked: button.chosen
            contentItem: Row {
                spacing: 6
                TintedIcon {
                    objectName: "bot-button-check"
                    visible: button.chosen
                    anchors.verticalCenter: parent.verticalCenter
                    size: 18
                    name: "done"
                    tint: button.ink
                }
                Text {
                    width: Math.min(implicitWidth, block.width - button.leftPadding - button.rightPadding
                                                   - (button.chosen ? 24 : 0))
                    anchors.verticalCenter: parent.verticalCenter
                    text: button.text
                    textFormat: Text.PlainText
                    font: block.simple ? Theme.text.titleSmall : Theme.text.labelLarge
                    fontSizeMode: Text.HorizontalFit
                    minimumPixelSize: 10
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    color: button.ink
                }
            }
            opacity: enabled || button.chosen ? 1 : 0.6
            background: Rectangle {
                objectName: "bot-button-frame"
                radius: 10
                color: button.kind === "primary" ? Theme.scheme.primary
                     : button.hovered && button.enabled ? Design.alpha(Theme.scheme.primary, 0.08) : "transparent"
                border.width: button.kind === "primary" ? 0 : 1
                border.color: button.kind !== "danger" ? Theme.scheme.outline
                            : block.locked && !button.chosen ? Theme.scheme.outlineVariant : Theme.scheme.error
            }
            onClicked: block.pressAsked(button.modelData.id)
        }
    }
}
