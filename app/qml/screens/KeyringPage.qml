import QtQuick
import QtQuick.Window
import Orlind.Base
import Orlind.Design
import Orlind.Controls
import Orlind.Onboarding
import Orlind.Safety
import Orlind.App

// Signed in, but the keychain answering does not hold the account: what is true, and what
// works from here. Quitting (to start again where the account's keyring is unlocked) comes
// first; reading the keychain again; and only past a second step, signing in again without
// that keyring, which says what becomes of the chats kept here.
Item {
    id: page
    function t(key) { return L10n && typeof L10n[key] === "string" ? L10n[key] : "" }
    property var args: ({})
    readonly property var keyring: AppWide.accountKeyring
    readonly property var recovery: SafetyState.appLockRecovery
    // True on the second step: the person says that keyring is gone for good.
    property bool lost: false
    // A throw-away keyring answers (made for this start only): the way back is a start from a
    // terminal, which asks for the password of the account's keyring; reading it again is not.
    readonly property bool throwAway: keyring !== null && keyring.throwAway
    function textKey() {
        if (lost) return throwAway ? "keyringLostTextThrowAway" : "keyringLostText"
        return throwAway ? "keyringTextThrowAway" : "keyringText"
    }

    RegisterFrame {
        anchors.fill: parent
        OnboardingIcon { name: "computer"; size: 64 }  // the keyring is this computer's
        Headline {
            objectName: "keyring-title"
            font: Theme.text.titleLarge
            text: page.t(page.lost ? "keyringLostTitle" : "keyringTitle")
        }
        Headline {
            objectName: "keyring-text"
            muted: true
            text: page.t(page.textKey())
        }
        FilledButton {
            objectName: "keyring-quit"
            visible: !page.lost
            width: parent.width
            height: Math.max(52, implicitHeight)
            text: page.t("keyringQuit")
            onClicked: page.Window.window.close()
        }
        OutlinedButton {
            objectName: "keyring-retry"
            visible: !page.lost && !page.throwAway
            width: parent.width
            height: Math.max(52, implicitHeight)
            text: page.t("retry")
            enabled: page.keyring !== null && !page.keyring.checking
            onClicked: page.keyring.retry()
        }
        TextButton {
            objectName: "keyring-lost"
            visible: !page.lost
            anchors.horizontalCenter: parent.horizontalCenter
            text: page.t("keyringLost")
            onClicked: page.lost = true
        }
        FilledButton {
            objectName: "keyring-sign-in-again"
            visible: page.lost
            width: parent.width
            height: Math.max(52, implicitHeight)
            text: page.t("keyringSignIn")
            enabled: page.recovery !== null && !page.recovery.busy
            onClicked: page.recovery.signInWithoutKeyring()
        }
        TextButton {
            objectName: "keyring-lost-back"
            visible: page.lost
            anchors.horizontalCenter: parent.horizontalCenter
            text: page.t("cancel")
            enabled: page.recovery === null || !page.recovery.busy
            onClicked: page.lost = false
        }
    }
}
