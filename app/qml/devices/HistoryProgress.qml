import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Orlind.Design
import Orlind.Controls
import Orlind.Devices
import "../chats/ChatTexts.js" as Texts
import Orlind.App

// The history transfer's line: its text, and either its bar (and on the sending phone the
// note to keep the app open) or, once it finished or failed, the button that hides it.
ColumnLayout {
    id: progress
    objectName: "history-progress"
    required property HistoryTransferController transfer
    // The text's colour; the theme's when unset.
    property color textColor: Theme.scheme.onSurface
    spacing: 0

    RowLayout {
        Layout.fillWidth: true
        spacing: 8
        Text {
            objectName: "history-text"
            Layout.fillWidth: true
            textFormat: Text.PlainText
            wrapMode: Text.WordWrap
            font: Theme.text.bodyLarge
            color: progress.textColor
            text: progress.transfer.text
        }
        TextButton {
            objectName: "history-dismiss"
            visible: progress.transfer.finished
            text: Texts.text(L10n, "historyDismiss")
            onClicked: progress.transfer.dismiss()
        }
    }
    ProgressBar {
        objectName: "history-bar"
        visible: !progress.transfer.finished
        Layout.fillWidth: true
        Layout.topMargin: 8
        indeterminate: progress.transfer.waiting
        from: 0
        to: 1
        value: progress.transfer.fraction
    }
    Text {
        objectName: "history-keep-open"
        visible: !progress.transfer.finished && progress.transfer.sending
        Layout.fillWidth: true
        Layout.topMargin: 8
        textFormat: Text.PlainText
        wrapMode: Text.WordWrap
        font: Theme.text.bodyMedium
        color: progress.textColor
        text: Texts.text(L10n, "historyKeepOpen")
    }
}
