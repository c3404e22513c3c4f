import QtQuick
import Orlind.Base
import Orlind.Design
import Orlind.Controls
import Orlind.Onboarding
import Orlind.Chats

// The scan of a backup key's hand-off code that another device shows. Its state (and what
// a scanned code does) is the owner's `scan`; this view only draws it.
Column {
    id: part
    objectName: "backup-handoff"
    required property BackupHandoffScanState scan
    // The camera scanner view; a platform with a camera puts its own here.
    property url scannerUrl: "qrc:/Orlind/Devices/NoCameraScanner.qml"
    function t(key) { return L10n && typeof L10n[key] === "string" ? L10n[key] : "" }
    spacing: 16

    Loader {
        id: camera
        objectName: "backup-handoff-camera"
        visible: part.scan.stage === "scanning" && !part.scan.noCamera
        active: visible
        anchors.horizontalCenter: parent.horizontalCenter
        width: 260
        height: visible ? 260 : 0
        source: part.scannerUrl
        Connections {
            target: camera.item
            ignoreUnknownSignals: true
            function onCode(text) { part.scan.codeScanned(text) }
            function onNoCamera() { part.scan.cameraFailed() }
        }
    }
    // Without a camera: the code's text, pasted.
    Row {
        visible: part.scan.stage === "scanning" && part.scan.noCamera
        width: parent.width
        spacing: 4
        AppTextField {
            id: pasteField
            objectName: "backup-handoff-paste-field"
            width: parent.width - pasteButton.width - 4
            placeholderText: part.t("scanPasteLabel")
            inputMethodHints: Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase
            onAccepted: part.scan.codeScanned(text)
        }
        IconButton {
            id: pasteButton
            objectName: "backup-handoff-paste"
            anchors.verticalCenter: parent.verticalCenter
            icon.source: "image://icon/devices/icons/content_paste?color=" + Theme.scheme.onSurfaceVariant.toString().substring(1)
            AppToolTip { visible: pasteButton.hovered; text: part.t("scanPaste") }
            onClicked: { pasteField.text = ""; pasteField.paste(); pasteField.text = pasteField.text.trim() }
        }
    }
    FilledButton {
        objectName: "backup-handoff-submit"
        visible: part.scan.stage === "scanning" && part.scan.noCamera
        anchors.horizontalCenter: parent.horizontalCenter
        enabled: pasteField.text.trim().length > 0
        text: part.t("ok")
        onClicked: part.scan.codeScanned(pasteField.text)
    }
    LinearProgress {
        objectName: "backup-handoff-waiting"
        visible: part.scan.stage === "waiting"
        width: parent.width
        indeterminate: true
    }
    Text {
        objectName: "backup-handoff-failed"
        visible: part.scan.stage === "failed"
        width: parent.width
        textFormat: Text.PlainText
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.WordWrap
        font: Theme.text.bodyMedium
        color: Theme.scheme.error
        text: part.t("backupRestoreCodeFailed")
    }
    Text {
        objectName: "backup-handoff-hint"
        width: parent.width
        textFormat: Text.PlainText
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.WordWrap
        font: Theme.text.bodyMedium
        color: Theme.scheme.onSurfaceVariant
        text: part.t(part.scan.stage === "waiting" ? "backupRestoreWaiting" : "backupRestoreScanHint")
        // What to do with the field above: a screen reader reads it with the page.
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }
    FilledButton {
        objectName: "backup-handoff-again"
        visible: part.scan.stage === "failed"
        anchors.horizontalCenter: parent.horizontalCenter
        text: part.t("retry")
        onClicked: part.scan.again()
    }
    TextButton {
        objectName: "backup-handoff-cancel"
        visible: part.scan.stage !== "waiting"
        anchors.horizontalCenter: parent.horizontalCenter
        text: part.t("cancel")
        onClicked: part.scan.cancel()
    }
}
