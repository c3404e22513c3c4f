import QtQuick
import Orlind.Base
import Orlind.Design
import Orlind.Controls
import Orlind.Onboarding
import Orlind.Onboarding

// How this computer joins: linked to a phone (offered first) or registered
// with a phone number.
Item {
    id: page
    function t(key) { return L10n && typeof L10n[key] === "string" ? L10n[key] : "" }
    property var args: ({})

    BackupGiveOffer { id: giveOffer }
    // Back leads to the welcome page, where the language and the terms are.
    WelcomeController { id: welcome }

    RegisterFrame {
        anchors.fill: parent
        hasBar: true
        backKey: "start-back"
        backTip: page.t("back")
        escapeBack: true
        onBack: welcome.reopen()
        SignedOutNotice { width: parent.width }
        OnboardingIcon { name: "computer"; size: 64 }
        Headline {
            objectName: "start-title"
            font: Theme.text.titleLarge
            text: page.t("startTitle")
        }
        FilledButton {
            objectName: "start-link"
            width: parent.width
            height: Math.max(52, implicitHeight)
            text: page.t("startLinkButton")
            onClicked: AppWide.router.go("/register/link")
        }
        Headline { muted: true; text: page.t("startLinkHint") }
        OutlinedButton {
            objectName: "start-register"
            width: parent.width
            height: Math.max(52, implicitHeight)
            text: page.t("startRegisterButton")
            onClicked: AppWide.router.go("/register/phone")
        }
        Headline { muted: true; text: page.t("startRegisterWarning") }
        // A key kept here for an account signed out earlier can go to that account's new phone.
        TextButton {
            objectName: "start-give"
            visible: giveOffer.available
            anchors.horizontalCenter: parent.horizontalCenter
            text: page.t("backupGiveStartButton")
            onClicked: AppWide.router.go("/register/give")
        }
    }
}
