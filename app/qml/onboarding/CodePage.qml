import QtQuick
import Orlind.Base
import Orlind.Design
import Orlind.Controls
import Orlind.Onboarding

// The verification code page; with a PIN-protected account also the PIN.
Item {
    id: page
    property var args: ({})

    CodePageController {
        id: controller
        language: L10n.localeName
    }

    RegisterFrame {
        anchors.fill: parent
        visible: controller.hasPending
        hasBar: true
        backEnabled: !controller.busy
        backTip: Texts.text(L10n, "changeNumber")
        onBack: controller.back()

        OnboardingIcon { name: "sms" }
        Headline { font: Theme.text.titleLarge; text: Texts.text(L10n, "codeTitle") }
        Headline {
            objectName: "code-sent-to"
            muted: true
            text: controller.serviceLog.length > 0
                  ? L10n.live.format("codeInServiceLog", [controller.phone, controller.serviceLog])
                  : L10n.live.format("codeSentTo", [controller.phone])
        }
        AppTextField {
            objectName: "code-field"
            width: parent.width
            placeholderText: Texts.text(L10n, "codeLabel")
            text: controller.code
            horizontalAlignment: TextInput.AlignHCenter
            font.pixelSize: 26
            font.letterSpacing: 6
            maximumLength: 6
            focus: true
            enabled: !controller.busy
            inputMethodHints: Qt.ImhDigitsOnly | Qt.ImhNoPredictiveText
            validator: RegularExpressionValidator { regularExpression: /[0-9]{0,6}/ }
            onTextEdited: controller.code = text
            onAccepted: if (!controller.busy) controller.confirm(false)
            Component.onCompleted: forceActiveFocus()
        }
        FieldError { objectName: "code-error"; message: controller.error; note: controller.note }
        Headline {
            objectName: "code-safety-note"
            muted: true
            font: Theme.text.bodySmall
            text: Texts.text(L10n, "codeNeverAskedNote")
        }
        Headline {
            objectName: "login-pin-text"
            visible: controller.pinNeeded
            text: Texts.text(L10n, "loginPinText")
        }
        PinField {
            objectName: "login-pin-field"
            visible: controller.pinNeeded
            label: Texts.text(L10n, "g1PinLabel")
            text: controller.pin
            error: controller.pinError
            autofocus: true
            enabled: !controller.busy
            onEdited: (t) => controller.pin = t
            onSubmitted: if (!controller.busy) controller.confirm(false)
            onVisibleChanged: if (visible) field.forceActiveFocus()
        }
        FilledButton {
            objectName: "code-submit"
            width: parent.width
            height: Math.max(52, implicitHeight)
            enabled: !controller.busy
            text: controller.busy ? "" : Texts.text(L10n, "confirm")
            onClicked: controller.confirm(false)
            LoadingRing { anchors.centerIn: parent; visible: controller.busy }
        }
        TextButton {
            objectName: "login-forgot-pin"
            anchors.horizontalCenter: parent.horizontalCenter
            visible: controller.pinNeeded
            enabled: !controller.busy
            text: Texts.text(L10n, "loginForgotPin")
            onClicked: controller.confirm(true)
        }
        Headline {
            objectName: "code-resend-in"
            visible: controller.secondsLeft >= 1
            muted: true
            text: L10n.live.format("codeResendIn", [controller.secondsLeft])
        }
        Row {
            anchors.horizontalCenter: parent.horizontalCenter
            visible: controller.canResend
            spacing: 8
            TextButton {
                objectName: "code-resend"
                enabled: !controller.busy
                text: Texts.text(L10n, "codeResend")
                onClicked: controller.resend(false)
            }
            TextButton {
                objectName: "code-call"
                enabled: !controller.busy
                text: Texts.text(L10n, "codeCall")
                onClicked: controller.resend(true)
            }
        }
    }
}
