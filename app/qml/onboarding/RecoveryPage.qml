import QtQuick
import Orlind.Base
import Orlind.Design
import Orlind.Controls
import Orlind.Onboarding

// Waits for the account to come to this computer: a sign-in approval on the
// other devices, or a recovery at a time the service set.
Item {
    id: page
    function t(key) { return L10n && typeof L10n[key] === "string" ? L10n[key] : "" }
    property var args: ({})

    RecoveryPageController {
        id: controller
        language: L10n.localeName
    }

    Item {
        objectName: "recovery-loading"
        anchors.centerIn: parent
        visible: !controller.loaded
        width: 48
        height: 48
        LoadingRing { anchors.centerIn: parent }
    }

    RegisterFrame {
        anchors.fill: parent
        visible: controller.loaded && (controller.cancelled || controller.hasTicket)
        hasBar: true
        backEnabled: !controller.busy
        onBack: controller.back()

        // Cancelled on one of the account's devices.
        Column {
            visible: controller.cancelled
            width: parent.width
            spacing: 16
            OnboardingIcon { name: "block"; size: 64 }
            Headline { objectName: "g1-recovery-cancelled"; text: page.t("g1RecoveryCancelled") }
            FilledButton {
                width: parent.width
                height: Math.max(52, implicitHeight)
                text: page.t("ok")
                onClicked: controller.back()
            }
        }
        // A sign-in approval: the live wait.
        Column {
            visible: !controller.cancelled && controller.approval
            width: parent.width
            spacing: 16
            OnboardingIcon { name: "lock_device"; size: 64 }
            Headline { font: Theme.text.titleLarge; text: page.t("loginApprovalWaitTitle") }
            Headline { text: controller.phone }
            Headline {
                objectName: "login-approval-waiting"
                muted: true
                text: L10n.live.format("loginApprovalWaitTextDesktop", [controller.readyText])
            }
            FieldError { message: controller.error }
            LoadingRing { anchors.horizontalCenter: parent.horizontalCenter }
            TextButton {
                objectName: "g1-recovery-forget"
                anchors.horizontalCenter: parent.horizontalCenter
                text: page.t("g1RecoveryForget")
                onClicked: controller.forget()
            }
        }
        // A recovery at the ready time.
        Column {
            visible: !controller.cancelled && controller.hasTicket && !controller.approval
            width: parent.width
            spacing: 16
            OnboardingIcon { name: "hourglass"; size: 64 }
            Headline { font: Theme.text.titleLarge; text: page.t("g1RecoveryWaitTitle") }
            Headline { text: controller.phone }
            Headline {
                objectName: "g1-recovery-waiting"
                muted: true
                text: L10n.live.format("g1RecoveryWaitTextDesktop", [controller.readyText])
            }
            FieldError { message: controller.error }
            FilledButton {
                objectName: "g1-recovery-check"
                width: parent.width
                height: Math.max(52, implicitHeight)
                enabled: !controller.busy
                text: controller.busy ? "" : page.t("g1RecoveryCheckNow")
                onClicked: controller.checkNow()
                LoadingRing { anchors.centerIn: parent; visible: controller.busy }
            }
            TextButton {
                objectName: "g1-recovery-forget"
                anchors.horizontalCenter: parent.horizontalCenter
                enabled: !controller.busy
                text: page.t("g1RecoveryForget")
                onClicked: controller.forget()
            }
        }
    }
}
