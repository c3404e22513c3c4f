import QtQuick
import QtQuick.Templates as T
import Orlind.Design
import Orlind.Controls

// The lock screen: one place per digit of the passcode, a keypad, and the
// wrong-passcode and wait lines. `lock` is the app lock controller.
Rectangle {
    id: screen
    objectName: "app-lock-screen"
    property var lock: appLockProvider
    // The way out of a forgotten passcode; absent where the screen is shown on its own.
    property var recovery: typeof appLockRecoveryProvider !== "undefined" ? appLockRecoveryProvider : null
    property string entered: ""
    property string message: ""
    property bool busy: false
    property int waitSeconds: 0
    color: Theme.scheme.surface
    focus: true

    function refreshWait() {
        waitSeconds = Math.ceil(lock.waitLeftMs() / 1000)
    }
    function press(digit) {
        if (busy || waitSeconds > 0 || entered.length >= lock.passcodeLength) return
        entered += digit
        message = ""
        if (entered.length === lock.passcodeLength) {
            busy = true
            lock.submit(entered)
        }
    }
    function removeDigit() {
        if (!busy) entered = entered.slice(0, -1)
    }

    Component.onCompleted: refreshWait()
    Connections {
        target: screen.lock
        function onSubmitted(result) {
            screen.busy = false
            screen.entered = ""
            if (result === "wrong") screen.message = l10n.appLockWrong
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
    Keys.onPressed: (event) => {
        // By the typed text, so that any keyboard layout and the number pad work.
        if (/^[0-9]$/.test(event.text)) {
            screen.press(event.text); event.accepted = true
        } else if (event.key === Qt.Key_Backspace) {
            screen.removeDigit(); event.accepted = true
        }
    }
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
            text: l10n.appLockEnterTitle
        }
        Row {
            objectName: "app-lock-places"
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: 16
            Repeater {
                model: screen.lock.passcodeLength
                Rectangle {
                    width: 14; height: 14; radius: 7
                    color: index < screen.entered.length ? Theme.scheme.primary : "transparent"
                    border.width: 2
                    border.color: Theme.scheme.primary
                }
            }
        }
        Text {
            objectName: "app-lock-message"
            width: parent.width
            height: Math.max(implicitHeight, 20)
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            font: Theme.text.bodyMedium
            color: Theme.scheme.error
            text: screen.waitSeconds > 0 ? l10n.live.format("appLockWait", [screen.waitSeconds]) : screen.message
        }
        Grid {
            objectName: "app-lock-keypad"
            anchors.horizontalCenter: parent.horizontalCenter
            columns: 3
            spacing: 16
            Repeater {
                model: ["1", "2", "3", "4", "5", "6", "7", "8", "9", "", "0", "del"]
                T.Button {
                    id: key
                    objectName: "app-lock-key-" + modelData
                    width: 72; height: 72
                    // The blank keeps its cell so that 0 sits under 8.
                    enabled: modelData !== "" && screen.waitSeconds === 0 && !screen.busy
                    opacity: modelData === "" ? 0 : enabled ? 1 : 0.38
                    Accessible.name: modelData === "del" ? l10n.appLockDeleteDigit : modelData
                    onClicked: modelData === "del" ? screen.removeDigit() : screen.press(modelData)
                    background: Rectangle {
                        radius: width / 2
                        color: modelData === "del" ? "transparent"
                             : key.pressed ? Design.alpha(Theme.scheme.primary, 0.24) : Theme.scheme.surfaceContainerHigh
                    }
                    contentItem: Text {
                        horizontalAlignment: Text.AlignHCenter
                        verticalAlignment: Text.AlignVCenter
                        font.pixelSize: modelData === "del" ? 22 : 28
                        color: Theme.scheme.onSurface
                        text: modelData === "del" ? "\u232B" : modelData
                    }
                }
            }
        }
        TextButton {
            objectName: "app-lock-forgot"
            anchors.horizontalCenter: parent.horizontalCenter
            visible: screen.recovery !== null
            text: l10n.appLockForgot
            onClicked: forgot.open()
        }
    }

    AppDialog {
        id: forgot
        objectName: "app-lock-forgot-dialog"
        parent: T.Overlay.overlay
        x: parent ? (parent.width - width) / 2 : 0
        y: parent ? (parent.height - height) / 2 : 0
        width: Math.min((parent ? parent.width : 400) - 48, 400)
        title: l10n.appLockForgotTitle
        closePolicy: T.Popup.CloseOnEscape
        contentItem: Text {
            objectName: "app-lock-forgot-text"
            width: forgot.width - forgot.leftPadding - forgot.rightPadding
            text: l10n.appLockForgotText
            font: Theme.text.bodyMedium
            color: Theme.scheme.onSurfaceVariant
            wrapMode: Text.Wrap
        }
        footer: Row {
            layoutDirection: Qt.RightToLeft
            spacing: 8
            padding: 16
            FilledButton {
                objectName: "app-lock-forgot-confirm"
                text: l10n.appLockForgotConfirm
                enabled: screen.recovery !== null && !screen.recovery.busy
                onClicked: screen.recovery.signInAgain()
            }
            TextButton {
                objectName: "app-lock-forgot-cancel"
                text: l10n.cancel
                enabled: screen.recovery === null || !screen.recovery.busy
                onClicked: forgot.close()
            }
        }
    }
    Connections {
        target: screen.recovery
        // Signed out: the lock is off and the router moves on to signing in.
        function onFinished(ok) { if (ok) forgot.close() }
    }
}
