import QtQuick
import Orlind.Base
import Orlind.Design
import Orlind.Controls
import Orlind.Onboarding
import Orlind.Chats
import Orlind.App

// After an existing account signed in here: its chats come back from the server backup.
Rectangle {
    id: page
    objectName: "backup-restore-page"
    color: Theme.tokens.scaffoldBackground
    property var args: ({})
    // The camera scanner of the hand-off scan; a test or a platform with a camera sets it.
    property url scannerUrl: "qrc:/Orlind/Devices/NoCameraScanner.qml"
    function t(key) { return L10n && typeof L10n[key] === "string" ? L10n[key] : "" }
    readonly property string stage: controller.stage
    readonly property bool devices: stage === "choose" || stage === "scanning"

    BackupRestorePageController { id: controller }

    RegisterFrame {
        anchors.fill: parent
        maxWidth: 480
        Item { width: 1; height: 24 }
        Image {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 64; height: 64
            sourceSize.width: 64; sourceSize.height: 64
            source: "image://icon/onboarding/icons/"
                    + (page.devices ? "devices" : page.stage === "none" ? "info" : "cloud_download")
                    + "?color=" + Theme.scheme.primary.toString().substring(1)
        }
        Headline {
            objectName: "backup-restore-title"
            font: Theme.text.titleLarge
            text: page.t(page.stage === "restoring" ? "backupRestoring"
                         : page.stage === "failed" ? "backupRestoreFailed"
                         : page.stage === "damaged" ? "backupRestoreDamaged"
                         : page.stage === "none" ? "backupRestoreNoneTitle" : "backupRestoreChoiceTitle")
        }
        // No backup to open: what this computer gets without one, and what would bring the
        // earlier chats.
        Headline {
            objectName: "backup-restore-none-body"
            visible: page.stage === "none"
            text: page.t("backupRestoreNoneBody")
        }
        Headline {
            objectName: "backup-restore-none-link"
            visible: page.stage === "none"
            muted: true
            font: Theme.text.bodySmall
            text: page.t("backupRestoreNoneLink")
        }
        FilledButton {
            objectName: "backup-restore-continue"
            visible: page.stage === "none"
            anchors.horizontalCenter: parent.horizontalCenter
            text: page.t("backupRestoreNoneContinue")
            onClicked: controller.skip()
        }
        LinearProgress {
            objectName: "backup-restore-progress"
            visible: page.stage === "restoring"
            width: parent.width
            indeterminate: controller.progress <= 0
            value: controller.progress
        }
        FilledButton {
            objectName: "backup-restore-retry"
            visible: page.stage === "failed" || page.stage === "damaged"
            anchors.horizontalCenter: parent.horizontalCenter
            text: page.t("retry")
            onClicked: controller.run()
        }
        Headline {
            objectName: "backup-restore-choice-body"
            visible: page.stage === "choose"
            text: page.t("backupRestoreChoiceBody")
        }
        FilledButton {
            id: scanButton
            objectName: "backup-restore-scan"
            visible: page.stage === "choose"
            anchors.horizontalCenter: parent.horizontalCenter
            text: page.t("backupRestoreFromDevice")
            onClicked: controller.chooseScan()
            contentItem: Row {
                spacing: 8
                Image {
                    anchors.verticalCenter: parent.verticalCenter
                    width: 20; height: 20
                    sourceSize.width: 20; sourceSize.height: 20
                    source: "image://icon/onboarding/icons/qr_code?color=" + scanButton.ink.toString().substring(1)
                }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    textFormat: Text.PlainText
                    text: scanButton.text
                    font: scanButton.font
                    color: scanButton.ink
                }
            }
        }
        TextButton {
            objectName: "backup-restore-skip"
            visible: page.stage === "failed" || page.stage === "damaged" || page.stage === "choose"
            anchors.horizontalCenter: parent.horizontalCenter
            text: page.t("backupRestoreSkip")
            onClicked: controller.skip()
        }
        Headline {
            visible: page.stage === "choose"
            muted: true
            font: Theme.text.bodySmall
            text: page.t("backupRestoreLater")
        }
        BackupHandoffScan {
            visible: page.stage === "scanning"
            width: parent.width
            scan: controller.scan
            scannerUrl: page.scannerUrl
        }
    }
}
