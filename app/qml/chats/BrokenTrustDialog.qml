import QtQuick
import Orlind.Base
import Orlind.Design
import Orlind.Controls

// The question before sending to (or calling) a chat whose peer's security
// code changed: go on anyway, compare the codes, or cancel. With kind
// "pending" it asks about the messages already waiting for the peer: send
// them, compare, or delete them. A tap outside answers "dismiss" (a send or a
// call then does not go; waiting messages keep waiting).
Item {
    id: root
    property string name: ""
    // "send", "call" or "pending".
    property string kind: "send"
    readonly property bool pending: kind === "pending"
    readonly property string keyPrefix: pending ? "safety-pending-" : "safety-send-"
    signal answered(string choice)

    visible: false
    z: 22
    function ask(n, k) { name = n; kind = k || "send"; visible = true }
    function finish(choice) { visible = false; answered(choice) }
    Keys.onEscapePressed: finish("dismiss")

    Rectangle {
        anchors.fill: parent
        color: Design.alpha(Theme.scheme.scrim, 0.32)
        MouseArea { anchors.fill: parent; onClicked: root.finish("dismiss") }
    }
    Rectangle {
        objectName: root.keyPrefix + "confirm"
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
            Image {
                anchors.horizontalCenter: parent.horizontalCenter
                width: 32
                height: 32
                sourceSize.width: 32; sourceSize.height: 32
                source: "image://icon/chats/icons/gpp_maybe?color=" + Theme.scheme.error.toString().substring(1)
            }
            Text {
                objectName: "safety-send-title"
                width: parent.width
                text: L10n.live.format(root.pending ? "safetyBrokenPendingTitle"
                                       : root.kind === "call" ? "safetyBrokenCallTitle" : "safetyBrokenSendTitle",
                                       [root.name])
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
                    objectName: root.pending ? "safety-pending-send" : "safety-send-anyway"
                    text: Texts.text(L10n, root.kind === "call" ? "safetyBrokenCallAnyway" : "safetyBrokenSendAnyway")
                    onClicked: root.finish("send")
                }
                TextButton {
                    objectName: root.keyPrefix + "compare"
                    text: Texts.text(L10n, "safetyBrokenCompare")
                    onClicked: root.finish("compare")
                }
                TextButton {
                    objectName: root.pending ? "safety-pending-delete" : "safety-send-cancel"
                    text: Texts.text(L10n, root.pending ? "safetyBrokenPendingDelete" : "cancel")
                    onClicked: root.finish("cancel")
                }
            }
        }
    }
}
