import QtQuick
import Orlind.Base
import Orlind.Design
import Orlind.Controls
import Orlind.Onboarding

// The first screen of a fresh installation: the product, the terms and the
// language picker. Starting ends the welcome step; the redirect moves on.
Item {
    id: page
    function t(key) { return L10n && typeof L10n[key] === "string" ? L10n[key] : "" }
    property var args: ({})

    WelcomeController {
        id: controller
        language: L10n.localeName
    }

    Flickable {
        id: flick
        anchors.fill: parent
        contentHeight: column.implicitHeight + 48
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        Column {
            id: column
            width: Math.min(480, flick.width - 48)
            x: (flick.width - width) / 2
            y: 16
            spacing: 20

            Item {
                width: parent.width
                height: languageButton.height
                Row {
                    anchors.right: parent.right
                    spacing: 0
                    OnboardingIcon {
                        anchors.horizontalCenter: undefined
                        anchors.verticalCenter: parent.verticalCenter
                        name: "language"
                        size: 20
                    }
                    TextButton {
                        id: languageButton
                        objectName: "welcome-language"
                        text: controller.languageName
                        onClicked: languageSheet.open()
                    }
                }
            }
            Image {
                objectName: "welcome-logo"
                anchors.horizontalCenter: parent.horizontalCenter
                width: 80
                height: 80
                sourceSize.width: 80; sourceSize.height: 80
                source: "qrc:/qml/onboarding/brand/orlind-mark.svg"
                Accessible.role: Accessible.Graphic
                Accessible.name: "Orlind"
            }
            WholeWords {
                objectName: "welcome-title"
                anchors.horizontalCenter: parent.horizontalCenter
                maxWidth: parent.width
                horizontalAlignment: Text.AlignHCenter
                style: Theme.text.titleLarge
                color: Theme.scheme.onSurface
                text: page.t("welcomeTitle")
            }
            WholeWords {
                anchors.horizontalCenter: parent.horizontalCenter
                maxWidth: parent.width
                horizontalAlignment: Text.AlignHCenter
                style: Theme.text.bodyLarge
                color: Theme.scheme.onSurfaceVariant
                text: page.t("onboardingWelcomeText")
            }
            FilledButton {
                objectName: "welcome-continue"
                width: parent.width
                height: Math.max(52, implicitHeight)
                text: page.t("onboardingStart")
                onClicked: controller.start()
            }
            Column {
                width: parent.width
                WholeWords {
                    anchors.horizontalCenter: parent.horizontalCenter
                    maxWidth: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    style: Theme.text.bodySmall
                    color: Theme.scheme.onSurfaceVariant
                    text: page.t("onboardingTermsPrefixDesktop").trim()
                }
                TextButton {
                    objectName: "welcome-terms"
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: page.t("onboardingTermsLink")
                    onClicked: termsDialog.open()
                }
            }
        }
    }

    AppDialog {
        id: termsDialog
        objectName: "welcome-terms-dialog"
        title: page.t("onboardingTermsTitle")
        Flickable {
            objectName: "welcome-terms-text"
            implicitWidth: Math.min(512, page.width - 96)
            implicitHeight: Math.min(termsText.implicitHeight, page.height * 0.5)
            contentHeight: termsText.implicitHeight
            boundsBehavior: Flickable.StopAtBounds
            clip: true
            Text {
                id: termsText
                objectName: "welcome-terms-body"
                width: parent.width
                text: page.t("onboardingTermsText")
                wrapMode: Text.WordWrap
                font: Theme.text.bodyMedium
                color: Theme.scheme.onSurface
            }
        }
        footer: Row {
            layoutDirection: Qt.RightToLeft
            padding: 16
            FilledButton {
                objectName: "welcome-terms-ok"
                text: page.t("ok")
                onClicked: termsDialog.close()
            }
        }
    }

    LanguageSheet {
        id: languageSheet
        anchors.fill: parent
        languages: controller.languages
        current: controller.language
        onPicked: (code) => controller.pickLanguage(code)
    }
}
