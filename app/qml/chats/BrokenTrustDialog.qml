import QtQuick
import Orlind.Design
import Orlind.Controls
import "ChatTexts.js" as Texts

// The question before sending to a chat whose peer's security code changed:
// send anyway, compare the codes, or cancel (dismissing counts as cancel).
Item {
    id: root
    property string name: ""
    signal answered(string choice)

    visible: false
    z: 22
    function ask(n) { name = n; visible = true }
    function finish(choice) { visible = false; answered(choice) }
    Keys.onEscapePressed: finish("cancel")

    Rectangle {
        anchors.fill: parent
        color: Design.alpha(Theme.scheme.scrim, 0.32)
        MouseArea { anchors.fill: parent; onClicked: root.finish("cancel") }
    }
    Rectangle {
        objectName: "safety-send-confirm"
        anchors.centerIn: parent
        width: Math.min(parent.width - 48, 400)
        height: column.implicitHeight + 48
        radius: Theme.tokens.dialogRadius
        color: Theme.tokens.dialogBackground
        MouseArea { anchors.fill: parent }
        Column {
            id: column
            x: 24
            y: 24
            width: parent.width - 48
            spacing: 16
            Text {
                objectName: "safety-send-title"
                width: parent.width
                text: l10n.live.format("safetyBrokenSendTitle", [root.name])
                textFormat: Text.PlainText
                font: Theme.tokens.dialogTitle
                color: Theme.tokens.dialogTitleColor
                wrapMode: Text.Wrap
            }
            Flow {
                width: parent.width
                layoutDirection: Qt.RightToLeft
                spacing: 8
                FilledButton {
                    objectName: "safety-send-anyway"
                    text: Texts.text(l10n, "safetyBrokenSendAnyway")
                    onClicked: root.finish("anyway")
                }
                TextButton {
                    objectName: "safety-send-compare"
                    text: Texts.text(l10n, "safetyBrokenCompare")
                    onClicked: root.finish("compare")
                }
                TextButton {
                    objectName: "safety-send-cancel"
                    text: Texts.text(l10n, "cancel")
                    onClicked: root.finish("cancel")
                }
            }
        }
    }
}
