import QtQuick
import Orlind.Base
import Orlind.Design
import Orlind.Controls
import Orlind.Onboarding

// The permissions the app wants, asked for with one button.
Item {
    id: page
    function t(key) { return L10n && typeof L10n[key] === "string" ? L10n[key] : "" }
    property var args: ({})

    PermissionsPageController {
        id: controller
        language: L10n.localeName
    }

    component PermissionItem: Row {
        id: permission
        property string icon: ""
        property alias text: label.text
        width: parent ? parent.width : 320
        spacing: 16
        Rectangle {
            width: 32
            height: 32
            radius: 16
            color: Theme.scheme.primaryContainer
            OnboardingIcon {
                anchors.centerIn: parent
                anchors.horizontalCenter: undefined
                name: permission.icon
                size: 18
                color: Theme.scheme.onPrimaryContainer
            }
        }
        Text {
            id: label
            textFormat: Text.PlainText
            width: parent.width - 48
            anchors.verticalCenter: parent.verticalCenter
            wrapMode: Text.WordWrap
            font: Theme.text.bodyLarge
            color: Theme.scheme.onSurface
        }
    }

    RegisterFrame {
        anchors.fill: parent
        Headline { font: Theme.text.titleLarge; text: page.t("onboardingPermissionsTitle") }
        PermissionItem { icon: "notifications"; text: page.t("onboardingPermissionsNotifications") }
        PermissionItem { icon: "mic"; text: page.t("onboardingPermissionsMicrophone") }
        PermissionItem { icon: "videocam"; text: page.t("onboardingPermissionsCamera") }
        PermissionItem { objectName: "permissions-more"; icon: "location"; text: page.t("onboardingPermissionsMore") }
        Headline { muted: true; font: Theme.text.bodySmall; text: page.t("onboardingPermissionsHintDesktop") }
        FilledButton {
            objectName: "permissions-allow"
            width: parent.width
            height: Math.max(52, implicitHeight)
            enabled: !controller.busy
            text: controller.busy ? "" : page.t("onboardingPermissionsAllow")
            onClicked: controller.allow()
            LoadingRing { anchors.centerIn: parent; visible: controller.busy }
        }
    }
}
