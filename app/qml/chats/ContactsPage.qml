pragma ComponentBehavior: Bound
import QtQuick
import Orlind.Base
import Orlind.Design
import Orlind.Controls
import Orlind.Chats

// The contacts the messenger knows, filtered by name or number; writing to a
// typed number; a new group.
Rectangle {
    id: page
    objectName: "contacts-page"
    color: Theme.tokens.scaffoldBackground
    property var args: ({})
    // Opened from another section's page (a settings row): a way back to it beside the tabs.
    property bool pushed: false
    readonly property bool simple: AppWide.settings ? AppWide.settings.simpleMode : false
    readonly property bool rtl: LayoutMirroring.enabled
    readonly property real square: simple ? 28 : 22
    function hex(c) { return c.toString().substring(1) }
    function icon(name, c) { return "image://icon/chats/icons/" + name + "?color=" + hex(c) }
    function shown(phone) { return PhoneFormat.shown(phone, page.rtl) }

    ContactsController { id: controller }

    AppBar {
        id: bar
        anchors.top: parent.top
        width: parent.width
        title: Texts.text(L10n, "contacts")
        leading: [
            BackButton {
                objectName: "contacts-back"
                visible: page.pushed
                width: visible ? implicitWidth : 0
                onClicked: AppWide.router.back()
            }
        ]
    }

    Flickable {
        id: flick
        objectName: "contacts-list"
        anchors.top: bar.bottom
        anchors.bottom: parent.bottom
        width: parent.width
        contentHeight: column.height + 24
        clip: true

        Column {
            id: column
            width: Math.min(640, flick.width)
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: 4

            AppTextField {
                id: filterField
                objectName: "contacts-filter"
                width: parent.width
                placeholderText: Texts.text(L10n, "contactsFilterHint")
                onTextChanged: controller.filter = text
                background: Rectangle {
                    radius: 28
                    color: Theme.tokens.textFieldFill
                }
            }
            ListTile {
                objectName: controller.typedPhone.length > 0 ? "contacts-write-typed" : "contacts-by-number"
                width: parent.width
                text: controller.typedPhone.length > 0
                      ? (L10n ? L10n.live.format("contactsWriteToNumber", [page.shown(controller.typedPhone)]) : "")
                      : Texts.text(L10n, "newChatByNumber")
                leading: Component {
                    SquareIconAvatar {
                        halfSide: page.square
                        iconSource: page.icon(controller.typedPhone.length > 0 ? "send" : "edit",
                                              Theme.scheme.onPrimaryContainer)
                    }
                }
                onClicked: controller.writeToTyped()
            }
            ListTile {
                objectName: "contacts-new-group"
                width: parent.width
                text: Texts.text(L10n, "groupNew")
                leading: Component {
                    SquareIconAvatar {
                        halfSide: page.square
                        iconSource: page.icon("group_add", Theme.scheme.onPrimaryContainer)
                    }
                }
                onClicked: controller.go("/chats/new/group")
            }
            Text {
                text: Texts.text(L10n, "contactsOnOrlind")
                font: Theme.text.titleSmall
                color: Theme.scheme.primary
                leftPadding: 16
                topPadding: 8
                bottomPadding: 4
            }
            LoadingIndicator {
                anchors.horizontalCenter: parent.horizontalCenter
                visible: controller.loading && controller.contacts.count === 0
            }
            Text {
                objectName: "contacts-empty"
                visible: !controller.loading && controller.contacts.count === 0
                width: parent.width
                leftPadding: 16
                rightPadding: 16
                text: Texts.text(L10n, "contactsDesktopHint")
                font: Theme.text.bodyMedium
                color: Theme.scheme.onSurfaceVariant
                wrapMode: Text.Wrap
            }
            Repeater {
                model: controller.contacts
                delegate: ListTile {
                    id: contact
                    required property var model
                    objectName: "contact-" + model.userId
                    width: column.width
                    text: model.name.length > 0 ? (page.rtl ? PhoneFormat.bidi(model.name, true) : model.name)
                        : model.phone.length > 0 ? page.shown(model.phone)
                        : Texts.text(L10n, "unknownNumber")
                    subtitle: model.name.length > 0 ? page.shown(model.phone) : ""
                    leading: Component {
                        GradientAvatar {
                            radius: page.square
                            name: contact.model.name.length > 0 ? contact.model.name : contact.model.phone
                        }
                    }
                    trailing: Component {
                        IconButton {
                            objectName: "contact-call-" + contact.model.userId
                            // Calls are not part of this build yet.
                            enabled: false
                            icon.source: page.icon("phone", Theme.scheme.onSurfaceVariant)
                        }
                    }
                    onClicked: controller.openContact(model.userId)
                }
            }
            Item { width: 1; height: 24 }
        }
    }
}
