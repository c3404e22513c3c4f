import QtQuick
import Orlind.Design
import Orlind.Controls
import Orlind.Chats
import Orlind.Groups
import "../../chats"
import "../../safety"
import "../../groups"
import Orlind.Profile
import "../../chats/ChatTexts.js" as Texts
import Orlind.App

// The composer's place while messages are selected: reply (or retry a single
// failed one) and forward.
Rectangle {
    id: bottomBar
    objectName: "selection-bottom-bar"
    required property MessageSelection messageSelection
    required property bool simple
    visible: bottomBar.messageSelection.selecting
    color: Theme.tokens.scaffoldBackground
    readonly property var acts: bottomBar.messageSelection.actions
    MouseArea { anchors.fill: parent }
    Rectangle { width: parent.width; height: 1; color: Theme.scheme.outlineVariant }
    Row {
        anchors.centerIn: parent
        spacing: 12
        readonly property real buttonWidth: (parent.width - 36) / 2
        FilledButton {
            objectName: bottomBar.acts.singleFailed ? "selection-bottom-retry" : "selection-bottom-reply"
            tonal: true
            width: parent.buttonWidth
            height: bottomBar.simple ? 52 : 40
            enabled: !!bottomBar.acts.singleFailed || !!bottomBar.acts.reply
            text: Texts.text(L10n, bottomBar.acts.singleFailed ? "retry" : "actionReply")
            onClicked: bottomBar.acts.singleFailed ? bottomBar.messageSelection.retry() : bottomBar.messageSelection.reply()
        }
        FilledButton {
            objectName: "selection-bottom-forward"
            tonal: true
            width: parent.buttonWidth
            height: bottomBar.simple ? 52 : 40
            enabled: !!bottomBar.acts.forward
            text: Texts.text(L10n, "actionForward")
            onClicked: bottomBar.messageSelection.forward()
        }
    }
}
