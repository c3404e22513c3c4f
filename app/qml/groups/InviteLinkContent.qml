pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Templates as T
import Orlind.Base
import Orlind.Design
import Orlind.Controls
import Orlind.Groups
import Orlind.Chats

// The invite sheet's content for one opening: it asks for the group's link once, then
// shows it with copy, share, its QR code and a new link in its place.
Item {
    id: content
    property string chatId: ""
    property string groupName: ""
    function hex(c) { return c.toString().substring(1) }
    function icon(name, c) { return "image://icon/chats/icons/" + name + "?color=" + hex(c) }
    implicitHeight: controller.state === "link" ? column.implicitHeight + 24 : 160

    InviteLinkController {
        id: controller
        chatId: content.chatId
    }

    LoadingIndicator {
        visible: controller.state === "loading"
        anchors.centerIn: parent
    }
    Text {
        objectName: "group-link-failed"
        visible: controller.state === "failed"
        anchors.centerIn: parent
        width: parent.width - 48
        text: Texts.text(L10n, "groupActionFailed")
        font: Theme.text.bodyMedium
        color: Theme.scheme.onSurface
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
    }

    Column {
        id: column
        visible: controller.state === "link"
        x: 24
        width: parent.width - 48
        spacing: 12
        Text {
            text: Texts.text(L10n, "groupInviteLink")
            font: Theme.text.titleLarge
            color: Theme.scheme.onSurface
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }
        Text {
            width: parent.width
            text: Texts.text(L10n, "groupInviteLinkHint")
            font: Theme.text.bodyMedium
            color: Theme.scheme.onSurfaceVariant
            wrapMode: Text.Wrap
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
        Rectangle {
            width: parent.width
            height: linkText.implicitHeight + 24
            radius: 12
            color: Theme.scheme.surfaceContainerHighest
            TextEdit {
                id: linkText
                objectName: "group-link-text"
                x: 12
                y: 12
                width: parent.width - 24
                readOnly: true
                selectByMouse: true
                textFormat: TextEdit.PlainText
                text: controller.link
                font: Theme.text.bodyMedium
                color: Theme.scheme.onSurface
                wrapMode: TextEdit.WrapAnywhere
                // The link is what a person shares: a screen reader reads it too.
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
        }
        Text {
            textFormat: Text.PlainText
            objectName: "group-link-notice"
            visible: controller.notice.length > 0
            text: Texts.text(L10n, controller.notice)
            font: Theme.text.bodyMedium
            color: Theme.scheme.primary
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
        Rectangle {
            objectName: "group-qr"
            visible: controller.showQr
            anchors.horizontalCenter: parent.horizontalCenter
            width: 244
            height: 244
            color: "white"
            Accessible.role: Accessible.Graphic
            Accessible.name: Texts.text(L10n, "groupQrHint")
            Image {
                anchors.centerIn: parent
                width: 220
                height: 220
                sourceSize.width: 220; sourceSize.height: 220
                source: controller.showQr && controller.link.length > 0 ? "image://qr/" + encodeURIComponent(controller.link) : ""
            }
        }
        Text {
            visible: controller.showQr
            width: parent.width
            text: Texts.text(L10n, "groupQrHint")
            font: Theme.text.bodySmall
            color: Theme.scheme.onSurfaceVariant
            horizontalAlignment: Text.AlignHCenter
        }
        Flow {
            width: parent.width
            spacing: 8
            FilledButton {
                objectName: "group-link-copy"
                tonal: true
                icon.source: content.icon("content_copy", Theme.scheme.onSecondaryContainer)
                text: Texts.text(L10n, "groupCopyLink")
                onClicked: controller.copy()
            }
            FilledButton {
                objectName: "group-link-share"
                tonal: true
                icon.source: content.icon("share", Theme.scheme.onSecondaryContainer)
                text: Texts.text(L10n, "groupShareLink")
                onClicked: controller.share(L10n.live.format("groupInviteText", [content.groupName, controller.link]))
            }
            FilledButton {
                objectName: "group-link-qr"
                tonal: true
                text: Texts.text(L10n, "groupShowQr")
                onClicked: controller.toggleQr()
            }
            TextButton {
                objectName: "group-link-reset"
                text: Texts.text(L10n, "groupResetLink")
                onClicked: confirm.open()
            }
        }
    }

    AppDialog {
        id: confirm
        parent: T.Overlay.overlay
        x: parent ? (parent.width - width) / 2 : 0
        y: parent ? (parent.height - height) / 2 : 0
        width: Math.min((parent ? parent.width : 400) - 48, 400)
        closePolicy: T.Popup.CloseOnEscape | T.Popup.CloseOnPressOutside
        contentItem: Text {
            width: confirm.availableWidth
            text: Texts.text(L10n, "groupResetLinkConfirm")
            font: Theme.text.bodyMedium
            color: Theme.scheme.onSurfaceVariant
            wrapMode: Text.Wrap
        }
        footer: Row {
            layoutDirection: Qt.RightToLeft
            spacing: 8
            padding: 16
            FilledButton {
                objectName: "group-confirm"
                text: Texts.text(L10n, "groupResetLink")
                onClicked: { confirm.close(); controller.reset() }
            }
            TextButton {
                objectName: "group-confirm-cancel"
                text: Texts.text(L10n, "cancel")
                onClicked: confirm.close()
            }
        }
    }
}
