pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import Orlind.Base
import Orlind.Design
import Orlind.Controls
import Orlind.Chats
import Orlind.Profile
import Orlind.Safety
import Orlind.App

// A one-to-one contact's profile: the picture and name, quick actions, the
// person's own name for them, number and about, the chat's privacy settings,
// the security code and the block and report actions. From 720 px on the
// picture stands beside the blocks.
Rectangle {
    id: page
    objectName: "contact-profile"
    color: Theme.tokens.scaffoldBackground
    property var args: ({})
    readonly property alias controller: contact
    readonly property bool wide: width >= 720
    readonly property bool crowded: Design.crowdedText(AppWide.settings ? AppWide.settings.textScale : 1.0, page.width)
    readonly property real photoSide: Math.max(280, Math.min(440, 0.42 * width))
    function t(key) { return Texts.text(L10n, key) }

    ContactProfileController {
        id: contact
        args: page.args
        onSnack: (key) => { snack.text = page.t(key); snack.open(); snackTimer.restart() }
        onTrustAsked: (kind, name) => trustDialog.ask(name, kind)
        onCallConfirmed: (video) => AppState.callHost.place(contact.chatId, video)
    }

    AppBar {
        id: bar
        anchors.top: parent.top
        width: parent.width
        title: page.t("contactInfoTitle")
        leading: [
            BackButton {
                id: backButton
                objectName: "contact-back"
                icon.source: "image://icon/chats/icons/arrow_back?color=" + Theme.scheme.onSurface.toString().substring(1)
                AppToolTip { visible: backButton.hovered; text: page.t("back") }
                onClicked: contact.back()
            }
        ]
    }

    // One set of blocks for both layouts, so nothing is made twice when the width crosses 720.
    Flickable {
        id: flick
        objectName: "contact-scroll"
        anchors.top: bar.bottom
        anchors.bottom: parent.bottom
        width: parent.width
        readonly property real narrowPhotoHeight: Math.min(width, 0.55 * height)
        contentHeight: page.wide ? Math.max(page.photoSide, content.implicitHeight) + 48
                                 : narrowPhotoHeight + 16 + content.implicitHeight + 24
        clip: true

        Item {
            objectName: page.wide ? "contact-wide" : "contact-narrow"
            width: flick.width
            height: flick.contentHeight
            Rectangle {
                objectName: "contact-photo"
                x: page.wide ? 24 : 0
                y: page.wide ? 24 : 0
                width: page.wide ? page.photoSide : flick.width
                height: page.wide ? page.photoSide : flick.narrowPhotoHeight
                radius: page.wide ? 16 : 0
                clip: true
                color: Theme.scheme.surfaceContainerHigh
                ProfilePhotoHeader {
                    objectName: "contact-photo-header"
                    anchors.fill: parent
                    userId: contact.chatId
                    name: contact.name
                    avatar: contact.avatar
                    photos: contact.photos
                    online: contact.online
                }
            }
            ColumnLayout {
                id: content
                x: page.wide ? 24 + page.photoSide + 24 : 16
                y: page.wide ? 24 : flick.narrowPhotoHeight + 16
                width: page.wide ? flick.width - x - 24 : flick.width - 32
                spacing: 16
                RowLayout {
                    Layout.fillWidth: true
                    Layout.topMargin: 8
                    spacing: 8
                    Text {
                        textFormat: Text.PlainText
                        objectName: "contact-name"
                        Layout.fillWidth: !contact.bot
                        text: PhoneFormat.bidi(contact.name, AppState.app.rightToLeft)
                        font: Theme.text.headlineSmall
                        color: Theme.scheme.onSurface
                        wrapMode: Text.WordWrap
                    }
                    BotGlyph { objectName: "contact-bot"; visible: contact.bot; width: 20; height: 20 }
                    Item { Layout.fillWidth: contact.bot }
                }
                Text {
                    textFormat: Text.PlainText
                    objectName: "contact-bot-status"
                    visible: contact.bot
                    text: contact.botLine
                    font: Theme.text.bodyMedium
                    color: Theme.scheme.onSurfaceVariant
                }
                // Quick actions: two rows of two when text is crowded.
                GridLayout {
                    objectName: "contact-actions"
                    Layout.fillWidth: true
                    columns: page.crowded && contact.actions.count > 2 ? 2 : contact.actions.count
                    rowSpacing: 8
                    columnSpacing: 0
                    Repeater {
                        model: contact.actions
                        delegate: ContactActionButton {
                            required property var model
                            objectName: model.key
                            Layout.fillWidth: true
                            Layout.fillHeight: true
                            Layout.preferredWidth: 1
                            iconName: model.icon
                            label: model.text
                            simple: contact.simple
                            onClicked: {
                                if (model.key === "contact-call") contact.call(false)
                                else if (model.key === "contact-video-call") contact.call(true)
                                else if (model.key === "contact-mute") contact.toggleMute()
                                else contact.search()
                            }
                        }
                    }
                }
                Rectangle {
                    objectName: "contact-info"
                    visible: contact.hasInfo
                    Layout.fillWidth: true
                    implicitHeight: info.implicitHeight + 16
                    radius: 12
                    color: Theme.scheme.surfaceContainerLow
                    Column {
                        id: info
                        y: 8
                        width: parent.width
                        ListTile {
                            objectName: "contact-rename"
                            visible: !contact.bot
                            width: parent.width
                            text: page.t("contactRename")
                            leading: Component { SafetyIcon { name: "chats/edit" } }
                            onClicked: renameDialog.ask(contact.renameCurrent, contact.hasOwnName)
                        }
                        ListTile {
                            objectName: "contact-rename-reset"
                            visible: !contact.bot && contact.hasOwnName
                            width: parent.width
                            text: page.t("contactRenameReset")
                            leading: Component { SafetyIcon { name: "safety/undo" } }
                            onClicked: contact.resetName()
                        }
                        ListTile {
                            objectName: "contact-set-photo"
                            visible: contact.canSetPhoto
                            width: parent.width
                            text: page.t(contact.canRemovePhoto ? "contactChangePhoto" : "contactSetPhoto")
                            subtitle: page.t("contactPhotoHint")
                            leading: Component { SafetyIcon { name: "safety/add_photo" } }
                            onClicked: contact.setPhoto()
                        }
                        ListTile {
                            objectName: "contact-remove-photo"
                            visible: contact.canRemovePhoto
                            width: parent.width
                            text: page.t("contactRemovePhoto")
                            leading: Component { SafetyIcon { name: "safety/hide_image" } }
                            onClicked: contact.removePhoto()
                        }
                        ListTile {
                            objectName: "contact-phone"
                            visible: contact.phone.length > 0
                            width: parent.width
                            text: contact.phoneShown
                            subtitle: page.t("phoneLabel")
                            leading: Component { SafetyIcon { name: "chats/phone" } }
                            trailing: Component {
                                SafetyIcon {
                                    name: "chats/content_copy"
                                    Accessible.name: Texts.text(L10n, "contactPhoneCopy")
                                }
                            }
                            onClicked: contact.copyPhone()
                        }
                        ListTile {
                            objectName: "contact-about"
                            visible: contact.about.length > 0
                            width: parent.width
                            text: contact.about
                            font: Theme.text.bodyLarge
                            wrapTitle: true
                            subtitle: page.t("contactAboutLabel")
                            leading: Component { SafetyIcon { name: "chats/info_outline" } }
                        }
                    }
                }
                ChatPrivacySection {
                    objectName: "contact-privacy"
                    Layout.fillWidth: true
                    chatId: contact.chatId
                    timer: contact.timer
                    blockScreenshots: contact.blockScreenshots
                    canChangeTimer: true
                }
                // The card holds this one row, so the row carries the card's key.
                Rectangle {
                    Layout.fillWidth: true
                    implicitHeight: codeRow.implicitHeight + 16
                    radius: 12
                    color: Theme.scheme.surfaceContainerLow
                    ListTile {
                        id: codeRow
                        objectName: "contact-safety-number"
                        y: 8
                        width: parent.width
                        text: page.t("safetyNumberTitle")
                        readonly property string trustState: contact.safetyState
                        subtitle: page.t(trustState === "verified" ? "safetyNumberVerified"
                                         : trustState === "broken" ? "safetyNumberBroken" : "safetyNumberNotVerified")
                        subtitleColor: trustState === "broken" ? Theme.scheme.error : Theme.scheme.onSurfaceVariant
                        leading: Component {
                            SafetyIcon {
                                name: codeRow.trustState === "verified" ? "safety/verified"
                                      : codeRow.trustState === "broken" ? "safety/shield_warning" : "chats/lock_outline"
                                tint: codeRow.trustState === "verified" ? Theme.scheme.primary
                                      : codeRow.trustState === "broken" ? Theme.scheme.error : Theme.scheme.onSurfaceVariant
                            }
                        }
                        trailing: Component { SafetyIcon { name: "chats/chevron_right" } }
                        onClicked: contact.openSafetyNumber()
                        Text {
                            textFormat: Text.PlainText
                            objectName: "contact-safety-state"
                            visible: false
                            text: codeRow.subtitle
                            property string trustState: codeRow.trustState
                        }
                    }
                }
                ContactSafetyCard {
                    visible: !contact.bot
                    Layout.fillWidth: true
                    peerId: contact.chatId
                    name: contact.name
                }
            }
        }
    }

    RenameContactDialog {
        id: renameDialog
        anchors.fill: parent
        simple: contact.simple
        onRenamed: (name) => contact.rename(name)
    }

    BrokenTrustDialog {
        id: trustDialog
        anchors.fill: parent
        onAnswered: (choice) => contact.answerTrust(choice)
    }

    SnackBar { id: snack; objectName: "contact-snack" }
    Timer { id: snackTimer; interval: 3000; onTriggered: snack.close() }
}
