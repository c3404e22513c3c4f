pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Templates as T
import Orlind.Base
import Orlind.Design
import Orlind.Controls
import Orlind.Update

// The release's notes, its download and its install step; it follows the download live,
// and a download keeps running when it closes.
AppDialog {
    id: dialog
    objectName: "update-dialog"
    property AppUpdateModel update: AppUpdateModel {}
    function t(key) { return Texts.text(L10n, key) }
    function mb(text) { return L10n ? L10n.live.format("updateSizeMb", [text]) : "" }

    readonly property bool known: update.hasManifest
    readonly property string notes: known && L10n ? update.notesFor(String(L10n.localeName).split(/[_-]/)[0]) : ""

    parent: T.Overlay.overlay
    x: parent ? (parent.width - width) / 2 : 0
    y: parent ? (parent.height - height) / 2 : 0
    width: Math.min((parent ? parent.width : 440) - 48, 440)
    closePolicy: T.Popup.CloseOnEscape | T.Popup.CloseOnPressOutside
    title: known && L10n ? L10n.live.format("updateDialogTitle", [update.version]) : ""

    contentItem: body
    // Made with the dialog, so its column can be named.
    readonly property Flickable body: Flickable {
        implicitHeight: Math.min(column.implicitHeight, 420)
        contentHeight: column.implicitHeight
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ColumnLayout {
            id: column
            width: dialog.availableWidth
            spacing: 8
            Text {
                visible: !dialog.known
                Layout.fillWidth: true
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                text: dialog.t("updateUpToDate")
                font: Theme.text.bodyMedium
                color: Theme.scheme.onSurface
            }
            Text {
                visible: dialog.known && dialog.update.releaseRequired
                Layout.fillWidth: true
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                text: dialog.t("updateRequiredText")
                font: Theme.text.bodyMedium
                color: Theme.scheme.error
            }
            Text {
                visible: dialog.notes.length > 0
                Layout.fillWidth: true
                textFormat: Text.PlainText
                text: dialog.t("updateWhatsNew")
                font: Theme.text.titleSmall
                color: Theme.scheme.onSurface
            }
            Text {
                objectName: "update-notes"
                visible: dialog.notes.length > 0
                Layout.fillWidth: true
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                text: dialog.notes
                font: Theme.text.bodyMedium
                color: Theme.scheme.onSurfaceVariant
            }
            // The phase block.
            ColumnLayout {
                visible: dialog.known
                Layout.fillWidth: true
                Layout.topMargin: 8
                spacing: 12
                readonly property string phase: dialog.update.phase
                readonly property bool failed: dialog.update.failureKey.length > 0
                ProgressBar {
                    objectName: "update-progress"
                    visible: parent.phase === "downloading"
                    Layout.fillWidth: true
                    value: dialog.update.progress
                }
                Text {
                    Layout.fillWidth: true
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    text: parent.phase === "downloading" && L10n
                          ? L10n.live.format("updateDownloading", [dialog.mb(dialog.update.receivedMb), dialog.mb(dialog.update.sizeMb)])
                          : parent.phase === "ready" ? dialog.t("updateReadyTextDesktop")
                          : parent.failed ? dialog.t(dialog.update.failureKey)
                          : dialog.t("updateSafeNote")
                    font: parent.failed || parent.phase === "ready" || parent.phase === "downloading"
                          ? Theme.text.bodyMedium : Theme.text.bodySmall
                    color: parent.failed && parent.phase !== "downloading" ? Theme.scheme.error : Theme.scheme.onSurfaceVariant
                }
                FilledButton {
                    objectName: parent.phase === "ready" ? "update-install"
                                : parent.failed ? "update-retry" : "update-download"
                    visible: parent.phase !== "downloading"
                    Layout.fillWidth: true
                    text: parent.phase === "ready" ? dialog.t("updateInstall")
                          : parent.failed ? dialog.t("updateRetry")
                          : L10n ? L10n.live.format("updateDownload", [dialog.mb(dialog.update.sizeMb)]) : ""
                    onClicked: parent.phase === "ready" ? dialog.update.updateNow() : dialog.update.download()
                }
            }
        }
    }
    footer: Row {
        layoutDirection: Qt.RightToLeft
        padding: 16
        TextButton {
            objectName: "update-close"
            text: dialog.t(!dialog.known || dialog.update.phase === "downloading" ? "ok" : "updateLater")
            onClicked: dialog.close()
        }
    }
}
