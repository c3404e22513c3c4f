import QtQuick
import QtQuick.Window
import Orlind.Base
import Orlind.Design
import Orlind.Controls
import Orlind.Safety

// The lock screen: the brand mark, the passcode keypad with the wrong-passcode
// and wait lines, and the way out of a forgotten passcode. `lock` is the app
// lock controller.
Rectangle {
    id: screen
    objectName: "app-lock-screen"
    property var lock: AppWide.appLock
    // The way out of a forgotten passcode; absent where the screen is shown on its own.
    property var recovery: SafetyState.appLockRecovery
    // Whether a call's full page is drawn above the lock.
    property bool callAbove: false
    property string message: ""
    property int waitSeconds: 0
    // True while the forgotten-passcode panel replaces the keypad.
    property bool forgot: false
    // The keychain answering holds no passcode (a try told), or not the account: most likely
    // another keyring than the one the lock was set in. The panel then says so first.
    property bool noPasscodeSeen: false
    readonly property bool foreignKeyring: noPasscodeSeen
                                           || (AppWide.accountKeyring !== null && AppWide.accountKeyring.missing)
    // On the foreign keyring's panel: the person says that keyring is gone for good.
    property bool keyringLost: false
    // The keyring answering is a throw-away one: the way back is a start from a terminal.
    readonly property bool throwAwayKeyring: AppWide.accountKeyring !== null && AppWide.accountKeyring.throwAway
    function forgotTextKey() {
        if (!foreignKeyring) return "appLockForgotText"
        if (keyringLost) return throwAwayKeyring ? "keyringLostTextThrowAway" : "keyringLostText"
        return throwAwayKeyring ? "keyringTextThrowAway" : "keyringText"
    }
    readonly property bool simple: AppWide.settings ? AppWide.settings.simpleMode : false
    color: Theme.scheme.surface
    focus: true

    function openForgot() { forgot = true; forgotPanel.forceActiveFocus() }
    function closeForgot() { forgot = false; keyringLost = false; screen.forceActiveFocus() }
    function refreshWait() {
        waitSeconds = Math.ceil(lock.waitLeftMs() / 1000)
    }

    // A keyring without the passcode is said at once, before a try that cannot succeed.
    function sayNoPasscode() {
        screen.noPasscodeSeen = true
        screen.message = Texts.text(L10n, "appLockNoPasscode")
    }
    // A keychain that does not answer (none runs, or it is locked) is said as such, not as a
    // wrong passcode.
    function sayKeychainTrouble() {
        if (screen.lock.keychainTrouble.length > 0)
            screen.message = Texts.text(L10n, screen.lock.keychainTrouble === "keychainMissing"
                                              ? "errKeychainMissing" : "errKeychainLocked")
    }
    Component.onCompleted: {
        refreshWait()
        if (lock.passcodeMissing) sayNoPasscode()
        else lock.lookForPasscode()
    }
    Connections {
        target: screen.lock
        function onKeychainTroubleChanged() {
            if (screen.lock.keychainTrouble.length > 0) screen.sayKeychainTrouble()
            else if (!screen.noPasscodeSeen) screen.message = ""
        }
        function onPasscodeMissingChanged() {
            if (screen.lock.passcodeMissing) {
                screen.sayNoPasscode()
            } else if (screen.noPasscodeSeen) {
                // A passcode was set in this keychain since.
                screen.noPasscodeSeen = false
                screen.message = ""
            }
        }
        function onSubmitted(result) {
            keypad.answer(result === "ok")
            if (result === "wrong") screen.message = Texts.text(L10n, "appLockWrong")
            if (result === "noPasscode") screen.sayNoPasscode()
            if (result === "keychain") screen.sayKeychainTrouble()
            screen.refreshWait()
        }
    }
    // Counts the wait down while one is running; the controller's clock decides.
    Timer {
        interval: 1000
        repeat: true
        running: screen.waitSeconds > 0
        onTriggered: screen.refreshWait()
    }
    // Every key goes to the lock screen: no shortcut of the screens beneath (back,
    // search, paste, a dialog's Escape) runs while it shows. Quitting still works, and
    // the back action still reaches a call drawn above the lock.
    Keys.onShortcutOverride: (event) => {
        event.accepted = !event.matches(StandardKey.Quit) && !(screen.callAbove && event.matches(StandardKey.Back))
    }
    // Typed digits reach the keypad wherever the focus is on this screen.
    Keys.forwardTo: [keypad]
    // Nothing beneath the lock screen can be reached.
    MouseArea { anchors.fill: parent; acceptedButtons: Qt.AllButtons; hoverEnabled: true; onWheel: (w) => w.accepted = true }

    // The brand mark, the keypad and "Forgot passcode?"; the forgotten-passcode
    // panel takes their place while it is open.
    Flickable {
        id: scroller
        anchors.fill: parent
        contentWidth: width
        contentHeight: Math.max(height, (screen.forgot ? forgotPanel.implicitHeight : lockColumn.implicitHeight) + 48)
        boundsBehavior: Flickable.StopAtBounds
        clip: true

        Column {
            id: lockColumn
            visible: !screen.forgot
            anchors.centerIn: parent
            spacing: 24
            width: Math.min(scroller.width - 48, 320)

            Image {
                objectName: "app-lock-brand"
                anchors.horizontalCenter: parent.horizontalCenter
                readonly property real side: screen.simple ? 64 : 52
                width: side; height: side
                sourceSize.width: side; sourceSize.height: side
                source: "qrc:/qml/onboarding/brand/orlind-mark.svg"
                Accessible.role: Accessible.Graphic
                Accessible.name: "Orlind"
            }
            PasscodeEntry {
                id: keypad
                objectName: "app-lock-entry"
                anchors.horizontalCenter: parent.horizontalCenter
                title: Texts.text(L10n, "appLockEnterTitle")
                length: screen.lock.passcodeLength
                simpleMode: screen.simple
                message: screen.waitSeconds > 0 ? L10n.live.format("appLockWait", [screen.waitSeconds]) : screen.message
                error: screen.waitSeconds > 0 || screen.message.length > 0
                keysEnabled: screen.waitSeconds === 0
                onEnteredChanged: if (entered.length > 0) screen.message = ""
                onSubmitted: (digits) => screen.lock.submit(digits)
            }
            TextButton {
                objectName: "app-lock-forgot"
                anchors.horizontalCenter: parent.horizontalCenter
                visible: screen.recovery !== null
                text: Texts.text(L10n, "appLockForgot")
                font: screen.simple ? Theme.text.titleMedium : Theme.tokens.buttonText
                onClicked: screen.openForgot()
            }
        }

        // The forgotten-passcode panel: the only way out is to sign in again.
        Column {
            id: forgotPanel
            objectName: "app-lock-forgot-panel"
            visible: screen.forgot
            anchors.centerIn: parent
            width: Math.min(scroller.width - 48, 420)
            spacing: 16
            // Keys stay in the panel: digits typed here are no passcode.
            Keys.onPressed: (event) => { if (event.key === Qt.Key_Escape) screen.closeForgot(); event.accepted = true }

            Image {
                objectName: "app-lock-forgot-icon"
                anchors.horizontalCenter: parent.horizontalCenter
                readonly property real side: screen.simple ? 64 : 48
                width: side; height: side
                sourceSize.width: side; sourceSize.height: side
                source: "image://icon/chats/icons/lock_open_outline?color=" + Theme.scheme.primary.toString().substring(1)
            }
            Text {
                objectName: "app-lock-forgot-title"
                textFormat: Text.PlainText
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                text: Texts.text(L10n, !screen.foreignKeyring ? "appLockForgotTitle"
                                       : screen.keyringLost ? "keyringLostTitle" : "keyringTitle")
                font: screen.simple ? Theme.text.headlineSmall : Theme.text.titleLarge
                color: Theme.scheme.onSurface
                wrapMode: Text.Wrap
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
            Text {
                objectName: "app-lock-forgot-text"
                textFormat: Text.PlainText
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                text: Texts.text(L10n, screen.forgotTextKey())
                font: screen.simple ? Theme.text.bodyLarge : Theme.text.bodyMedium
                color: Theme.scheme.onSurfaceVariant
                wrapMode: Text.Wrap
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
            // Another keyring answering: quitting to start where the right one is unlocked
            // comes first; signing in again only once the person says it is gone.
            FilledButton {
                objectName: "app-lock-quit"
                visible: screen.foreignKeyring && !screen.keyringLost
                width: parent.width
                height: Math.max(implicitHeight, screen.simple ? 60 : 52)
                text: Texts.text(L10n, "keyringQuit")
                onClicked: screen.Window.window.close()
            }
            TextButton {
                objectName: "app-lock-keyring-lost"
                visible: screen.foreignKeyring && !screen.keyringLost
                width: parent.width
                height: Math.max(implicitHeight, screen.simple ? 56 : 48)
                text: Texts.text(L10n, "keyringLost")
                onClicked: screen.keyringLost = true
            }
            FilledButton {
                objectName: "app-lock-sign-in-again"
                visible: !screen.foreignKeyring || screen.keyringLost
                width: parent.width
                height: Math.max(implicitHeight, screen.simple ? 60 : 52)
                text: Texts.text(L10n, "appLockForgotConfirm")
                enabled: screen.recovery !== null && !screen.recovery.busy
                onClicked: screen.foreignKeyring ? screen.recovery.signInWithoutKeyring()
                                                 : screen.recovery.signInAgain()
            }
            TextButton {
                objectName: "app-lock-forgot-back"
                width: parent.width
                height: Math.max(implicitHeight, screen.simple ? 56 : 48)
                text: Texts.text(L10n, "cancel")
                enabled: screen.recovery === null || !screen.recovery.busy
                onClicked: screen.closeForgot()
            }
        }
    }

    Connections {
        target: screen.recovery
        // Signed out: the lock is off and the router moves on to signing in.
        function onFinished(ok) { if (ok) screen.closeForgot() }
    }
}
