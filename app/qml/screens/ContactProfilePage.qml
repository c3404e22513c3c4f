import QtQuick
import Orlind.Design
import Orlind.Controls
import Orlind.Chats
import "../chats"
import "../chats/ChatTexts.js" as Texts

// A one-to-one chat's own page. For now it holds the chat's privacy settings
// (disappearing messages, screenshot blocking); the rest of the contact's
// profile comes with the profile screens.
Rectangle {
    id: page
    objectName: "contact-profile-page"
    color: Theme.tokens.scaffoldBackground
    property var args: ({})
    readonly property string chatId: args && args.chatId ? args.chatId : ""
    function hex(c) { return c.toString().substring(1) }

    ChatPrivacyValues { id: values; chatId: page.chatId }

    AppBar {
        id: bar
        anchors.top: parent.top
        width: parent.width
        title: Texts.displayName(l10n, values.name, values.phone ? PhoneFormat.format(values.phone) : "")
        leading: [
            IconButton {
                objectName: "contact-profile-back"
                icon.source: "image://icon/chats/icons/arrow_back?color=" + page.hex(Theme.scheme.onSurface)
                onClicked: routerProvider.go(Texts.chatLocation(page.chatId))
            }
        ]
    }

    Flickable {
        id: flick
        anchors.top: bar.bottom
        anchors.bottom: parent.bottom
        width: parent.width
        contentHeight: section.height + 24
        clip: true
        ChatPrivacySection {
            id: section
            visible: values.known
            y: 12
            width: Math.min(640, flick.width)
            x: (flick.width - width) / 2
            chatId: page.chatId
            timer: values.timer
            blockScreenshots: values.blockScreenshots
            canChangeTimer: true
        }
    }
}
