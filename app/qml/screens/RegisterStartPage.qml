import QtQuick
import Orlind.Design
import Orlind.Controls
import "../onboarding"
import "../account"

// How this computer joins: linked to a phone (offered first) or registered
// with a phone number.
Item {
    id: page
    property var args: ({})

    RegisterFrame {
        anchors.fill: parent
        SignedOutNotice { width: parent.width }
        OnboardingIcon { name: "computer"; size: 64 }
        Headline {
            objectName: "start-title"
            font: Theme.text.titleLarge
            text: l10n.startTitle
        }
        FilledButton {
            objectName: "start-link"
            width: parent.width
            height: Math.max(52, implicitHeight)
            text: l10n.startLinkButton
            onClicked: routerProvider.go("/register/link")
        }
        Headline { muted: true; text: l10n.startLinkHint }
        OutlinedButton {
            objectName: "start-register"
            width: parent.width
            height: Math.max(52, implicitHeight)
            text: l10n.startRegisterButton
            onClicked: routerProvider.go("/register/phone")
        }
        Headline { muted: true; text: l10n.startRegisterWarning }
    }
}
