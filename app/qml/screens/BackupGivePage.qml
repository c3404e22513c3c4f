import QtQuick
import Orlind.Base
import Orlind.Design
import Orlind.Controls
import Orlind.Onboarding
import Orlind.Devices
import Orlind.App

// Gives this computer's backup key to a new phone of the account through a QR code.
Rectangle {
    id: page
    objectName: "backup-give-page"
    color: Theme.tokens.scaffoldBackground
    property var args: ({})
    readonly property string back: args && args.doneLocation ? args.doneLocation : "/settings"
    function t(key) { return L10n && typeof L10n[key] === "string" ? L10n[key] : "" }
    function hex(c) { return c.toString().substring(1) }
    readonly property string stage: controller.stage

    BackupGivePageController {
        id: controller
        source: page.args && page.args.source ? page.args.source : "own"
    }

    OverlayShield {
        anchors.fill: parent
        RegisterFrame {
            anchors.fill: parent
            maxWidth: 480
            hasBar: true
            backKey: "backup-give-back"
            escapeBack: true
            onBack: AppWide.router.go(page.back)

            Image {
                anchors.horizontalCenter: parent.horizontalCenter
                width: 56; height: 56
                sourceSize.width: 56; sourceSize.height: 56
                source: "image://icon/onboarding/icons/devices?color=" + page.hex(Theme.scheme.primary)
            }
            Headline {
                objectName: "backup-give-title"
                font: Theme.text.titleLarge
                text: page.t("backupGiveTitle")
            }
            Spinner {
                visible: page.stage === "starting"
                anchors.horizontalCenter: parent.horizontalCenter
                size: 36
                stroke: 3
            }
            Headline {
                visible: page.stage === "showing"
                text: page.t("backupGiveBody")
            }
            Rectangle {
                visible: page.stage === "showing" && controller.qrText.length > 0
                anchors.horizontalCenter: parent.horizontalCenter
                width: 240; height: 240
                radius: 12
                color: "white"
                clip: true
                Image {
                    objectName: "backup-give-qr"
                    anchors.fill: parent
                    anchors.margins: 4
                    sourceSize.width: 232; sourceSize.height: 232
                    smooth: false
                    fillMode: Image.PreserveAspectFit
                    source: controller.qrText.length > 0 ? "image://qr/" + encodeURIComponent(controller.qrText) : ""
                    Accessible.role: Accessible.Graphic
                    Accessible.name: page.t("backupGiveTitle")
                }
            }
            Headline {
                objectName: "backup-give-waiting"
                visible: page.stage === "showing"
                muted: true
                text: page.t("backupGiveWaiting")
            }
            Headline {
                visible: page.stage === "showing"
                muted: true
                font: Theme.text.bodySmall
                text: page.t("backupGiveOnlyYours")
            }
            CodeSafetyNote {
                visible: page.stage === "showing"
                width: parent.width
            }
            Image {
                visible: page.stage === "done"
                anchors.horizontalCenter: parent.horizontalCenter
                width: 48; height: 48
                sourceSize.width: 48; sourceSize.height: 48
                source: "image://icon/onboarding/icons/check?color=" + page.hex(Theme.scheme.primary)
            }
            Headline {
                objectName: "backup-give-done"
                visible: page.stage === "done"
                text: page.t("backupGiveDone")
            }
            FilledButton {
                objectName: "backup-give-ok"
                visible: page.stage === "done"
                anchors.horizontalCenter: parent.horizontalCenter
                text: page.t("ok")
                onClicked: AppWide.router.go(page.back)
            }
            Headline {
                objectName: "backup-give-failed"
                visible: page.stage === "failed"
                text: page.t("backupGiveExpired")
            }
            FilledButton {
                objectName: "backup-give-again"
                visible: page.stage === "failed"
                anchors.horizontalCenter: parent.horizontalCenter
                text: page.t("backupGiveNewCode")
                onClicked: controller.start()
            }
            Headline {
                objectName: "backup-give-nothing"
                visible: page.stage === "nothing"
                text: page.t("backupGiveNothing")
            }
        }
    }
}
