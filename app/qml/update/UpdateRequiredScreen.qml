pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Orlind.Base
import Orlind.Design
import Orlind.Controls
import Orlind.Update

// Laid over the app while the server demands an update this version cannot skip.
Rectangle {
    id: screen
    objectName: "update-required"
    color: Theme.scheme.surface
    property var args: ({})
    function t(key) { return Texts.text(L10n, key) }

    UpdateRequiredModel { id: update }

    ColumnLayout {
        anchors.centerIn: parent
        width: Math.min(parent.width - 48, 420)
        spacing: 16
        Image {
            Layout.alignment: Qt.AlignHCenter
            width: 64
            height: 64
            sourceSize.width: 64
            sourceSize.height: 64
            source: "image://icon/chats/icons/security_update_warning?color=" + Theme.scheme.primary.toString().substring(1)
        }
        Text {
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            text: screen.t("updateBannerRequiredTitle")
            font: Theme.text.headlineSmall
            color: Theme.scheme.onSurface
        }
        Text {
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            text: screen.t("updateBlockedText")
            font: Theme.text.bodyMedium
            color: Theme.scheme.onSurfaceVariant
        }
        Text {
            objectName: "update-required-failed"
            visible: update.failureKey.length > 0
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            text: update.failureKey.length > 0 ? screen.t(update.failureKey) : ""
            font: Theme.text.bodyMedium
            color: Theme.scheme.error
        }
        FilledButton {
            objectName: "update-required-button"
            Layout.fillWidth: true
            enabled: !update.showProgress
            text: update.failureKey.length > 0 ? screen.t("updateRetry") : screen.t("updateNow")
            onClicked: update.press()
        }
        ProgressBar {
            objectName: "update-required-progress"
            visible: update.showProgress
            Layout.fillWidth: true
            indeterminate: update.progress < 0
            value: Math.max(0, update.progress)
        }
    }
}
