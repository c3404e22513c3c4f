import QtQuick
import Orlind.Base
import Orlind.Design
import Orlind.Controls
import Orlind.Onboarding
import Orlind.Onboarding

// The phone number page: the number, an optional install-source code, and
// the way over to linking.
Item {
    id: page
    function t(key) { return L10n && typeof L10n[key] === "string" ? L10n[key] : "" }
    property var args: ({})

    PhonePageController {
        id: controller
        language: L10n.localeName
    }

    RegisterFrame {
        anchors.fill: parent
        hasBar: true
        backEnabled: !controller.busy
        onBack: controller.back()

        SignedOutNotice { width: parent.width }
        OnboardingIcon { name: "phone" }
        Headline { font: Theme.text.titleLarge; text: page.t("phoneTitle") }
        Headline { muted: true; text: page.t("phoneHint") }
        AppTextField {
            id: phoneField
            objectName: "phone-field"
            width: parent.width
            placeholderText: page.t("phoneLabel")
            text: controller.phone
            font.pixelSize: 22
            font.weight: Font.Medium
            font.letterSpacing: 0.5
            focus: true
            enabled: !controller.busy
            inputMethodHints: Qt.ImhDialableCharactersOnly
            validator: RegularExpressionValidator { regularExpression: /[0-9+\s\-().]*/ }
            onTextEdited: controller.phone = text
            onAccepted: if (!controller.busy) controller.submit()
            Component.onCompleted: forceActiveFocus()
        }
        FieldError { objectName: "phone-error"; message: controller.error }
        TextButton {
            objectName: "src-code-open"
            visible: !controller.srcExpanded
            enabled: !controller.busy
            text: page.t("srcCodeAsk")
            onClicked: controller.srcExpanded = true
        }
        Column {
            visible: controller.srcExpanded
            width: parent.width
            spacing: 4
            AppTextField {
                objectName: "src-code-field"
                width: parent.width
                placeholderText: page.t("srcCodeLabel")
                text: controller.srcCode
                enabled: !controller.busy
                maximumLength: 32
                inputMethodHints: Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase
                validator: RegularExpressionValidator { regularExpression: /[A-Za-z0-9-]{0,32}/ }
                onTextEdited: controller.srcCode = text
            }
            Text {
                width: parent.width
                text: page.t("srcCodeHelper")
                maximumLineCount: 3
                wrapMode: Text.WordWrap
                font: Theme.text.bodySmall
                color: Theme.scheme.onSurfaceVariant
            }
        }
        FilledButton {
            objectName: "phone-submit"
            width: parent.width
            height: Math.max(52, implicitHeight)
            enabled: !controller.busy
            text: controller.busy ? page.t("phoneRegistering") : page.t("phoneContinue")
            onClicked: controller.submit()
            LoadingRing {
                anchors.left: parent.left
                anchors.leftMargin: 20
                anchors.verticalCenter: parent.verticalCenter
                visible: controller.busy
            }
        }
        Card {
            objectName: "desktop-register-warning"
            width: parent.width
            implicitHeight: warningColumn.implicitHeight + 2 * (marginV + padding)
            Column {
                id: warningColumn
                width: parent.width
                spacing: 8
                Text {
                    width: parent.width
                    text: page.t("phoneDesktopWarning")
                    wrapMode: Text.WordWrap
                    font: Theme.text.bodyMedium
                    color: Theme.scheme.onSurface
                }
                FilledButton {
                    objectName: "phone-link-instead"
                    tonal: true
                    enabled: !controller.busy
                    text: page.t("phoneDesktopLinkInstead")
                    onClicked: controller.linkInstead()
                }
            }
        }
    }
}
