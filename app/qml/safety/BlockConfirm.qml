import QtQuick
import QtQuick.Templates as T
import Orlind.Base
import Orlind.Design
import Orlind.Controls
import Orlind.Safety

// The block flow of a screen: `run` asks before blocking (never before
// unblocking), then changes the block state; the outcome shows in the safety
// snack bar.
Item {
    id: root
    signal finished(bool changed)
    readonly property bool busy: blocker.busy
    function run(userId, name, blocked) { blocker.run(userId, name, blocked) }

    SafetyBlocker {
        id: blocker
        onAskBlock: (name) => { dialog.name = name; dialog.answered = false; dialog.open() }
        onFinished: (changed) => root.finished(changed)
    }

    AppDialog {
        id: dialog
        property string name: ""
        property bool answered: false
        function reply(yes) { answered = true; close(); blocker.answer(yes) }
        parent: T.Overlay.overlay
        x: parent ? (parent.width - width) / 2 : 0
        y: parent ? (parent.height - height) / 2 : 0
        width: Math.min((parent ? parent.width : 400) - 48, 400)
        title: L10n ? L10n.live.format("safetyBlockTitle", [name]) : ""
        closePolicy: T.Popup.CloseOnEscape | T.Popup.CloseOnPressOutside
        // Dismissing answers nothing.
        onClosed: if (!answered) { answered = true; blocker.answer(undefined) }
        contentItem: Text {
            textFormat: Text.PlainText
            // The popup itself is no item: its content carries the dialog's name.
            objectName: "safety-block-dialog"
            width: dialog.availableWidth
            text: L10n ? L10n.live.format("safetyBlockBody", [dialog.name]) : ""
            font: Theme.text.bodyMedium
            color: Theme.scheme.onSurfaceVariant
            wrapMode: Text.Wrap
        }
        footer: Row {
            layoutDirection: Qt.RightToLeft
            spacing: 8
            padding: 16
            FilledButton {
                objectName: "safety-block-confirm"
                danger: true
                text: Texts.text(L10n, "safetyBlock")
                onClicked: dialog.reply(true)
            }
            TextButton {
                objectName: "safety-block-cancel"
                text: Texts.text(L10n, "cancel")
                onClicked: dialog.reply(false)
            }
        }
    }
}
