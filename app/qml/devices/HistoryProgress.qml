import QtQuick
import QtQuick.Layouts
import Orlind.Base
import Orlind.Design
import Orlind.Controls
import Orlind.Devices

// The history transfer's line: its text, and either its bar (and on the sending phone the
// note to keep the app open) or, once it finished or failed, the button that hides it.
ColumnLayout {
    id: progress
    objectName: "history-progress"
    required property HistoryTransferController transfer
    // The text's colour; the theme's when unset.
    property color textColor: Theme.scheme.onSurface
    property color barColor: Theme.scheme.primary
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
            ink: progress.barColor
            onClicked: progress.transfer.dismiss()
        }
    }
    // A thin linear bar; without a value a segment runs along it.
    Rectangle {
        id: bar
        objectName: "history-bar"
        property bool indeterminate: progress.transfer.waiting
        property real value: progress.transfer.fraction
        visible: !progress.transfer.finished
        Layout.fillWidth: true
        Layout.topMargin: 8
        implicitHeight: 4
        radius: 2
        clip: true
        color: Design.alpha(progress.barColor, 0.2)
        Rectangle {
            id: fill
            height: parent.height
            radius: 2
            color: progress.barColor
            width: bar.indeterminate ? bar.width * 0.3 : bar.width * bar.value
            x: 0
        }
        // Back and forth inside the bar, so that the segment is always in view.
        SequentialAnimation {
            running: bar.indeterminate && bar.visible
            loops: Animation.Infinite
            onStopped: fill.x = 0
            NumberAnimation { target: fill; property: "x"; from: 0; to: bar.width * 0.7; duration: 700; easing.type: Easing.InOutQuad }
            NumberAnimation { target: fill; property: "x"; from: bar.width * 0.7; to: 0; duration: 700; easing.type: Easing.InOutQuad }
        }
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
        text: Texts.text(L10n, "historyKeepOpenDesktop")
    }
}
