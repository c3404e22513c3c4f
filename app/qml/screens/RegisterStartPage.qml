import QtQuick
import Orlind.Design
import Orlind.Controls
import "../onboarding"
import "../account"
import Orlind.App

// How this computer joins: linked to a phone (offered first) or registered
// with a phone number.
Item {
    id: page
    function t(key) { return L10n && typeof L10n[key] === "string" ? L10n[key] : "" }
    property var args: ({})

    RegisterFrame {
        anchors.fill: parent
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
            onClicked: AppState.router.go("/register/link")
        }
        Headline { muted: true; text: page.t("startLinkHint") }
        OutlinedButton {
            objectName: "start-register"
            width: parent.width
            height: Math.max(52, implicitHeight)
            text: page.t("startRegisterButton")
            onClicked: AppState.router.go("/register/phone")
        }
        Headline { muted: true; text: page.t("startRegisterWarning") }
    }
}
