import QtQuick
import QtQuick.Window
import Orlind.Base
import Orlind.Design
import Orlind.Controls
import Orlind.Groups
import Orlind.Chats

// The group an invite link leads to, and joining it.
Rectangle {
    id: page
    objectName: "join-group-page"
    color: Theme.tokens.scaffoldBackground
    property var args: ({})
    function hex(c) { return c.toString().substring(1) }
    function icon(name, c) { return "image://icon/chats/icons/" + name + "?color=" + hex(c) }

    JoinGroupController {
        id: controller
        args: page.args
    }

    AppBar {
        id: bar
        anchors.top: parent.top
        width: parent.width
        title: Texts.text(L10n, "groupJoinTitle")
        leading: [
            BackButton {
                objectName: "join-back"
                visible: page.Window.width < 840
                icon.source: page.icon("arrow_back", Theme.scheme.onSurface)
                onClicked: controller.go("/chats")
            }
        ]
    }

    Item {
        anchors.top: bar.bottom
        anchors.bottom: parent.bottom
        width: parent.width

        Column {
            id: message
            objectName: "join-message"
            visible: controller.state === "invalid" || controller.state === "notFound"
            anchors.centerIn: parent
            width: Math.min(420, parent.width - 48)
            spacing: 12
            Image {
                anchors.horizontalCenter: parent.horizontalCenter
                width: 48
                height: 48
                sourceSize.width: 48; sourceSize.height: 48
                source: page.icon("broken_image", Theme.scheme.outline)
            }
            Text {
                textFormat: Text.PlainText
                objectName: "join-error"
                width: parent.width
                text: Texts.text(L10n, controller.state === "invalid" ? "groupLinkInvalid" : "groupInviteNotFound")
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                font: Theme.text.titleMedium
                color: Theme.scheme.onSurface
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
            }
            OutlinedButton {
                objectName: "join-retry"
                visible: controller.state === "notFound"
                anchors.horizontalCenter: parent.horizontalCenter
                text: Texts.text(L10n, "retry")
                onClicked: controller.load()
            }
        }

        LoadingIndicator {
            objectName: "join-loading"
            visible: controller.state === "loading"
            anchors.centerIn: parent
        }

        Rectangle {
            objectName: "join-preview"
            visible: controller.state === "preview"
            anchors.centerIn: parent
            width: Math.min(420, parent.width - 48)
            height: card.height + 48
            radius: Theme.tokens.cardRadius
            color: Theme.tokens.cardColor
            Column {
                id: card
                x: 24
                y: 24
                width: parent.width - 48
                GroupAvatar {
                    anchors.horizontalCenter: parent.horizontalCenter
                    size: controller.simple ? 56 : 44
                    groupName: controller.groupName
                    groupPhoto: controller.photo
                }
                Item { width: 1; height: 16 }
                Text {
                    textFormat: Text.PlainText
                    objectName: "join-name"
                    width: parent.width
                    text: controller.groupName
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                    font: Theme.text.headlineSmall
                    color: Theme.scheme.onSurface
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                }
                Item { width: 1; height: 4 }
                Text {
                    textFormat: Text.PlainText
                    objectName: "join-count"
                    width: parent.width
                    text: L10n ? L10n.live.format("groupMemberCount", [controller.memberCount]) : ""
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                    font: Theme.text.bodyMedium
                    color: Theme.scheme.onSurfaceVariant
                    horizontalAlignment: Text.AlignHCenter
                }
                Item { width: 1; height: 8; visible: controller.alreadyMember }
                Text {
                    objectName: "join-already"
                    visible: controller.alreadyMember
                    width: parent.width
                    text: Texts.text(L10n, "groupAlreadyMember")
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                    font: Theme.text.bodyMedium
                    color: Theme.scheme.onSurface
                    horizontalAlignment: Text.AlignHCenter
                }
                Item { width: 1; height: 8; visible: controller.error.length > 0 }
                Text {
                    textFormat: Text.PlainText
                    objectName: "join-failed"
                    visible: controller.error.length > 0
                    width: parent.width
                    text: Texts.text(L10n, controller.error)
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                    font: Theme.text.bodyMedium
                    color: Theme.scheme.error
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                }
                Item { width: 1; height: 24 }
                FilledButton {
                    objectName: "join-button"
                    width: parent.width
                    enabled: !controller.busy
                    text: controller.busy ? "" : Texts.text(L10n, controller.alreadyMember ? "groupOpenChat" : "groupJoin")
                    onClicked: controller.join()
                    LoadingIndicator {
                        objectName: "join-busy"
                        visible: controller.busy
                        anchors.centerIn: parent
                        width: 20
                        height: 20
                    }
                }
            }
        }
    }
}
