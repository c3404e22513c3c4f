import QtQuick
import QtQuick.Templates as T
import Orlind.Design
import Orlind.Controls
import Orlind.App
import "../chats/ChatTexts.js" as Texts

// The lock screen: one place per digit of the passcode, a keypad, and the
// wrong-passcode and wait lines. `lock` is the app lock controller.
Rectangle {
    id: screen
    objectName: "app-lock-screen"
    property var lock: AppState.appLock
    // The way out of a forgotten passcode; absent where the screen is shown on its own.
    property var recovery: AppState.appLockRecovery
    property string message: ""
    property bool busy: false
    property int waitSeconds: 0
    color: Theme.scheme.surface
    focus: true

    function refreshWait() {
        waitSeconds = Math.ceil(lock.waitLeftMs() / 1000)
    }

    Component.onCompleted: refreshWait()
    Connections {
        target: screen.lock
        function onSubmitted(result) {
            screen.busy = false
            keypad.clear()
            if (result === "wrong") screen.message = Texts.text(L10n, "appLockWrong")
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
        const callAbove = AppState.callHost
                          && AppState.callHost.present && !AppState.callHost.minimised
        event.accepted = !event.matches(StandardKey.Quit) && !(callAbove && event.matches(StandardKey.Back))
    }
    // Typed digits reach the keypad wherever the focus is on this screen.
    Keys.forwardTo: [keypad]
    // Nothing beneath the lock screen can be reached.
    MouseArea { anchors.fill: parent; acceptedButtons: Qt.AllButtons; hoverEnabled: true; onWheel: (w) => w.accepted = true }

    Column {
        anchors.centerIn: parent
        spacing: 24
        width: Math.min(parent.width - 48, 320)

        Canvas {
            // A padlock, painted.
            id: padlock
            anchors.horizontalCenter: parent.horizontalCenter
            width: 56; height: 56
            property color ink: Theme.scheme.primary
            onInkChanged: requestPaint()
            onPaint: {
                const c = getContext("2d")
                c.reset()
                c.strokeStyle = ink; c.fillStyle = ink; c.lineWidth = 4
                c.beginPath(); c.arc(28, 24, 11, Math.PI, 0); c.lineTo(39, 28); c.moveTo(17, 24); c.lineTo(17, 28); c.stroke()
                c.beginPath(); c.roundedRect(10, 28, 36, 24, 6, 6); c.fill()
                c.fillStyle = Theme.scheme.surface
                c.beginPath(); c.arc(28, 39, 4, 0, 2 * Math.PI); c.fill()
            }
        }
        Text {
            objectName: "app-lock-title"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            font: Theme.text.titleLarge
            color: Theme.scheme.onSurface
            text: Texts.text(L10n, "appLockEnterTitle")
        }
        Text {
            textFormat: Text.PlainText
            objectName: "app-lock-message"
            width: parent.width
            height: Math.max(implicitHeight, 20)
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            font: Theme.text.bodyMedium
            color: Theme.scheme.error
            text: screen.waitSeconds > 0 ? L10n.live.format("appLockWait", [screen.waitSeconds]) : screen.message
        }
        PasscodeEntry {
            id: keypad
            name: "app-lock"
            anchors.horizontalCenter: parent.horizontalCenter
            length: screen.lock.passcodeLength
            keysEnabled: screen.waitSeconds === 0 && !screen.busy
            onEnteredChanged: if (entered.length > 0) screen.message = ""
            onSubmitted: (digits) => {
                screen.busy = true
                screen.lock.submit(digits)
            }
        }
        TextButton {
            objectName: "app-lock-forgot"
            anchors.horizontalCenter: parent.horizontalCenter
            visible: screen.recovery !== null
            text: Texts.text(L10n, "appLockForgot")
            onClicked: forgot.open()
        }
    }

    // Drawn inside the lock screen, not in the window's overlay: the overlay is
    // hidden while the app is locked.
    Item {
        id: forgot
        objectName: "app-lock-forgot-dialog"
        anchors.fill: parent
        visible: false
        function open() { visible = true; forgotPanel.forceActiveFocus() }
        function close() { visible = false; screen.forceActiveFocus() }
        Rectangle {
            anchors.fill: parent
            color: Design.alpha(Theme.scheme.scrim, 0.32)
            MouseArea { anchors.fill: parent; onClicked: {} }
        }
        Rectangle {
            id: forgotPanel
            anchors.centerIn: parent
            width: Math.min(parent.width - 48, 400)
            height: forgotColumn.implicitHeight + 48
            radius: Theme.tokens.dialogRadius
            color: Theme.tokens.dialogBackground
            // Keys stay in the dialog: digits typed here are no passcode.
            Keys.onPressed: (event) => { if (event.key === Qt.Key_Escape) forgot.close(); event.accepted = true }
            MouseArea { anchors.fill: parent }
            Column {
                id: forgotColumn
                x: 24
                y: 24
                width: parent.width - 48
                spacing: 16
                Text {
                    textFormat: Text.PlainText
                    width: parent.width
                    text: Texts.text(L10n, "appLockForgotTitle")
                    font: Theme.tokens.dialogTitle
                    color: Theme.tokens.dialogTitleColor
                    wrapMode: Text.Wrap
                }
                Text {
                    objectName: "app-lock-forgot-text"
                    textFormat: Text.PlainText
                    width: parent.width
                    text: Texts.text(L10n, "appLockForgotText")
                    font: Theme.text.bodyMedium
                    color: Theme.scheme.onSurfaceVariant
                    wrapMode: Text.Wrap
                }
                Row {
                    anchors.right: parent.right
                    spacing: 8
                    TextButton {
                        objectName: "app-lock-forgot-cancel"
                        text: Texts.text(L10n, "cancel")
                        enabled: screen.recovery === null || !screen.recovery.busy
                        onClicked: forgot.close()
                    }
                    FilledButton {
                        objectName: "app-lock-forgot-confirm"
                        text: Texts.text(L10n, "appLockForgotConfirm")
                        enabled: screen.recovery !== null && !screen.recovery.busy
                        onClicked: screen.recovery.signInAgain()
                    }
                }
            }
        }
    }
    Connections {
        target: screen.recovery
        // Signed out: the lock is off and the router moves on to signing in.
        function onFinished(ok) { if (ok) forgot.close() }
    }
}
