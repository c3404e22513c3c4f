pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Window
import Orlind.Base
import Orlind.Design
import Orlind.Controls
import Orlind.Chats
import Orlind.Groups

// Starting a one-to-one chat: by phone number, by username or with a contact;
// also the way to a new group, the contacts and joining a group by its link.
Rectangle {
    id: page
    objectName: "new-chat-page"
    color: Theme.tokens.scaffoldBackground
    property var args: ({})
    readonly property bool simple: AppWide.settings ? AppWide.settings.simpleMode : false
    readonly property bool rtl: LayoutMirroring.enabled
    readonly property real square: simple ? 28 : 22
    function hex(c) { return c.toString().substring(1) }
    function icon(name, c) { return "image://icon/chats/icons/" + name + "?color=" + hex(c) }
    function shown(phone) { return PhoneFormat.shown(phone, page.rtl) }
    function err(key, arg) {
        if (!key || !L10n) return ""
        return arg ? L10n.live.format(key, [arg]) : Texts.text(L10n, key)
    }

    NewBotSheet { id: newBotSheet }

    NewChatController {
        id: controller
        args: page.args
    }

    AppBar {
        id: bar
        anchors.top: parent.top
        width: parent.width
        title: Texts.text(L10n, "newChat")
        leading: [
            BackButton {
                objectName: "new-chat-back"
                // Wide windows show the chat list beside this screen.
                visible: page.Window.width < 840
                icon.source: page.icon("arrow_back", Theme.scheme.onSurface)
                onClicked: controller.go("/chats")
            }
        ]
    }

    Flickable {
        id: flick
        anchors.top: bar.bottom
        anchors.bottom: parent.bottom
        width: parent.width
        contentHeight: column.height + 24
        clip: true

        Column {
            id: column
            width: Math.min(480, flick.width)
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: 8

            Card {
                width: parent.width
                ListTile {
                    objectName: "new-group"
                    width: parent.width
                    enabled: !controller.busy
                    text: Texts.text(L10n, "groupNew")
                    leading: Component {
                        SquareIconAvatar {
                            halfSide: page.square
                            iconSource: page.icon("group_add", Theme.scheme.onPrimaryContainer)
                        }
                    }
                    onClicked: controller.go("/chats/new/group")
                }
            }
            Card {
                width: parent.width
                ListTile {
                    objectName: "new-bot-tile"
                    width: parent.width
                    enabled: !controller.busy
                    text: Texts.text(L10n, "newBot")
                    onClicked: newBotSheet.ask()
                    leading: Component {
                        SquareIconAvatar {
                            halfSide: page.square
                            iconSource: page.icon("smart_toy", Theme.scheme.onPrimaryContainer)
                        }
                    }
                }
            }

            AppTextField {
                id: phoneField
                objectName: "new-chat-phone"
                width: parent.width
                placeholderText: Texts.text(L10n, "phoneLabel")
                font: Theme.text.titleLarge
                inputMethodHints: Qt.ImhDialableCharactersOnly
                enabled: !controller.busy
                focus: true
                text: controller.phoneText
                onTextEdited: {
                    controller.phoneText = text
                    if (text !== controller.phoneText) text = controller.phoneText
                }
                onAccepted: controller.openPhone()
            }
            Text {
                textFormat: Text.PlainText
                objectName: "new-chat-phone-error"
                visible: controller.phoneError.length > 0
                width: parent.width
                text: page.err(controller.phoneError)
                color: Theme.scheme.error
                font: Theme.text.bodySmall
                wrapMode: Text.Wrap
                maximumLineCount: 3
                elide: Text.ElideRight
            }
            FilledButton {
                objectName: "new-chat-open"
                width: parent.width
                enabled: !controller.busy
                text: controller.busy ? Texts.text(L10n, "newChatChecking") : Texts.text(L10n, "newChatOpen")
                onClicked: controller.openPhone()
            }

            Item {
                width: parent.width
                height: handleField.height
                AppTextField {
                    id: handleField
                    objectName: "new-chat-handle"
                    width: parent.width - openHandle.width - 8
                    placeholderText: Texts.text(L10n, "handleSearchLabel")
                    inputMethodHints: Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase
                    enabled: !controller.busy
                    leftPadding: Theme.tokens.textFieldPaddingH + at.width
                    text: controller.handleText
                    onTextEdited: {
                        controller.handleText = text
                        if (text !== controller.handleText) text = controller.handleText
                    }
                    onAccepted: controller.openHandle()
                    Text {
                        id: at
                        text: "@"
                        x: Theme.tokens.textFieldPaddingH - 2
                        anchors.verticalCenter: parent.verticalCenter
                        anchors.verticalCenterOffset: handleField.floating ? 4 : 0
                        visible: handleField.floating
                        font: handleField.font
                        color: Theme.scheme.onSurfaceVariant
                    }
                }
                IconButton {
                    id: openHandle
                    objectName: "new-chat-handle-open"
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    enabled: !controller.busy
                    icon.source: page.icon("arrow_forward", Theme.scheme.onSurface)
                    onClicked: controller.openHandle()
                }
            }
            Text {
                textFormat: Text.PlainText
                objectName: "new-chat-handle-error"
                visible: controller.handleError.length > 0
                width: parent.width
                text: page.err(controller.handleError, controller.handleErrorArg)
                color: Theme.scheme.error
                font: Theme.text.bodySmall
                wrapMode: Text.Wrap
                maximumLineCount: 3
                elide: Text.ElideRight
            }

            Card {
                objectName: "not-on-orlind"
                visible: controller.notOnService.length > 0
                width: parent.width
                Column {
                    width: parent.width
                    spacing: 8
                    Text {
                        textFormat: Text.PlainText
                        width: parent.width
                        text: L10n ? L10n.live.format("notOnOrlindTitle", [page.shown(controller.notOnService)]) : ""
                        font: Theme.text.titleMedium
                        color: Theme.scheme.onSurface
                        wrapMode: Text.Wrap
                    }
                    Text {
                        width: parent.width
                        text: Texts.text(L10n, "notOnOrlindText")
                        font: Theme.text.bodyMedium
                        color: Theme.scheme.onSurfaceVariant
                        wrapMode: Text.Wrap
                    }
                    FilledButton {
                        objectName: "invite"
                        tonal: true
                        text: Texts.text(L10n, "invite")
                        onClicked: controller.shareInvite(L10n ? L10n.live.format("inviteTextWithLink",
                                       [controller.inviteLink, controller.ownPhoneShown]) : "")
                    }
                }
            }

            Text {
                objectName: "contacts-on-orlind"
                visible: controller.contacts.count > 0
                text: Texts.text(L10n, "contactsOnOrlind")
                font: Theme.text.titleSmall
                color: Theme.scheme.primary
                leftPadding: 16
                topPadding: 8
            }
            Repeater {
                model: controller.contacts
                delegate: ListTile {
                    id: contact
                    required property var model
                    objectName: "newchat-contact-" + model.userId
                    width: column.width
                    text: model.name.length > 0 ? page.rtl ? PhoneFormat.bidi(model.name, true) : model.name
                        : model.phone.length > 0 ? page.shown(model.phone)
                        : Texts.text(L10n, "unknownNumber")
                    subtitle: model.name.length > 0 ? page.shown(model.phone) : ""
                    leading: Component {
                        GradientAvatar {
                            radius: 22
                            name: contact.model.name.length > 0 ? contact.model.name : contact.model.phone
                        }
                    }
                    onClicked: controller.openContact(model.userId)
                }
            }

            TextButton {
                objectName: "all-contacts"
                text: Texts.text(L10n, "allContacts")
                onClicked: controller.go("/contacts")
            }

            ListTile {
                id: joinRow
                objectName: "join-by-link"
                property bool open: false
                width: parent.width
                text: Texts.text(L10n, "groupJoinByLink")
                leading: Component {
                    SquareIconAvatar {
                        halfSide: page.square
                        iconSource: page.icon("link", Theme.scheme.onPrimaryContainer)
                    }
                }
                onClicked: open = !open
            }
            JoinByLinkField {
                objectName: "join-by-link-field"
                visible: joinRow.open
                width: parent.width
                fieldEnabled: !controller.busy
            }
        }
    }
}
