import QtQuick
import Orlind.Base
import Orlind.Design
import Orlind.Controls
import Orlind.Chats
import Orlind.Groups
import Orlind.Safety
import Orlind.Profile
import Orlind.App

// The conversation's header: back, the avatar and title (a group's own
// header for groups), the typing line, the call, search, group-info, rename
// and theme buttons and the chat menu's button; a tap on a person's title
// opens their page. What opens elsewhere on the page is asked by signal.
AppBar {
    id: bar
    objectName: "chat-app-bar"
    required property ChatHeader chatHeader
    required property bool peerTyping
    required property string chatId
    // The chat's name as the page shows it.
    required property string chatTitle
    required property bool simple
    // A bot chat's presence and its offline note.
    property BotViews botViews: null
    readonly property bool botOffline: !!bar.botViews && bar.botViews.offline
    signal backAsked()
    signal searchAsked()
    signal timerAsked()
    signal renameAsked()
    signal menuAsked()
    signal quickThemeAsked()
    title: ""
    leading: [
        IconButton {
            objectName: "chat-back"
            visible: AppWide.router.narrowShell
            Accessible.name: Texts.text(L10n, "back")
            icon.source: "image://icon/chats/icons/arrow_back?color=" + Theme.scheme.onSurface.toString().substring(1)
            onClicked: bar.backAsked()
        }
    ]
    actions: [
        Row {
            id: headerActions
            // Crowded below 360 px, or with large text on a narrow screen: the video
            // call and the rename button give way; beside a timer badge the video call
            // needs 480 px.
            readonly property bool crowded: bar.width < 360
                || Design.crowdedText(AppWide.settings ? AppWide.settings.textScale : 1.0, bar.width)
            readonly property bool wideEnough: bar.chatHeader.timer < 1 || bar.width >= 480
            ChatTimerBadge {
                id: timerBadge
                anchors.verticalCenter: parent.verticalCenter
                seconds: bar.chatHeader.timer
                simple: bar.simple
                tappable: bar.chatHeader.canChangeTimer
                onTapped: bar.timerAsked()
            }
            function tinted(name) { return "image://icon/chats/icons/" + name + "?color=" + Theme.scheme.onSurface.toString().substring(1) }
            IconButton {
                id: videoCallButton
                objectName: "chat-video-call"
                visible: bar.chatHeader.canCall && !headerActions.crowded && headerActions.wideEnough
                icon.source: headerActions.tinted("videocam")
                Accessible.name: Texts.text(L10n, "callVideoButton")
                AppToolTip { visible: videoCallButton.hovered; text: videoCallButton.Accessible.name }
                onClicked: bar.chatHeader.confirmCall(true)
            }
            IconButton {
                id: callButton
                objectName: "chat-call"
                visible: bar.chatHeader.canCall
                icon.source: headerActions.tinted("phone")
                Accessible.name: Texts.text(L10n, "callButton")
                AppToolTip { visible: callButton.hovered; text: callButton.Accessible.name }
                onClicked: bar.chatHeader.confirmCall(false)
            }
            // A group call starts from here: video before voice, the video one only when wide enough.
            IconButton {
                id: groupVideoCallButton
                objectName: "group-call-start-video"
                visible: bar.chatHeader.canStartGroupCall && headerActions.wideEnough
                icon.source: headerActions.tinted("videocam")
                Accessible.name: Texts.text(L10n, "callVideoButton")
                AppToolTip { visible: groupVideoCallButton.hovered; text: groupVideoCallButton.Accessible.name }
                onClicked: bar.chatHeader.startGroupCall(true)
            }
            IconButton {
                id: groupCallButton
                objectName: "group-call-start"
                visible: bar.chatHeader.canStartGroupCall
                icon.source: headerActions.tinted("phone")
                Accessible.name: Texts.text(L10n, "callButton")
                AppToolTip { visible: groupCallButton.hovered; text: groupCallButton.Accessible.name }
                onClicked: bar.chatHeader.startGroupCall(false)
            }
            IconButton {
                id: searchButton
                objectName: "chat-search"
                visible: !bar.simple
                icon.source: "image://icon/chats/icons/search?color=" + Theme.scheme.onSurface.toString().substring(1)
                Accessible.name: Texts.text(L10n, "searchInChat")
                AppToolTip { visible: searchButton.hovered; text: searchButton.Accessible.name }
                onClicked: bar.searchAsked()
            }
            IconButton {
                id: groupInfoButton
                objectName: "group-info"
                visible: bar.chatHeader.isGroup
                icon.source: headerActions.tinted("info_outline")
                Accessible.name: Texts.text(L10n, "groupInfoTitle")
                AppToolTip { visible: groupInfoButton.hovered; text: groupInfoButton.Accessible.name }
                onClicked: bar.chatHeader.openGroupInfo()
            }
            IconButton {
                id: renameButton
                objectName: "peer-rename"
                visible: bar.chatHeader.canRename && (bar.chatHeader.bot || !headerActions.crowded)
                icon.source: headerActions.tinted("edit_outlined")
                Accessible.name: Texts.text(L10n, "contactRename")
                AppToolTip { visible: renameButton.hovered; text: renameButton.Accessible.name }
                onClicked: bar.renameAsked()
            }
            // Simple mode offers the theme and wallpaper here instead of the search and the menu.
            IconButton {
                id: quickThemeButton
                objectName: "chat-appearance-button"
                visible: bar.simple
                icon.source: headerActions.tinted("palette")
                Accessible.name: Texts.text(L10n, "appearanceQuickTitle")
                AppToolTip { visible: quickThemeButton.hovered; text: quickThemeButton.Accessible.name }
                onClicked: bar.quickThemeAsked()
            }
            IconButton {
                id: chatMenuButton
                objectName: "chat-menu"
                visible: !bar.simple
                Accessible.name: Texts.text(L10n, "moreOptions")
                icon.source: "image://icon/chats/icons/more_vert?color=" + Theme.scheme.onSurface.toString().substring(1)
                AppToolTip { objectName: "chat-menu-tip"; visible: chatMenuButton.hovered; text: chatMenuButton.Accessible.name }
                onClicked: bar.menuAsked()
            }
        }
    ]
    // A one-to-one chat's avatar before its name: the saved chat's bookmark, else the
    // person's or bot's, with the online mark of a bot seen lately.
    Item {
        id: headerAvatar
        readonly property real radius: bar.simple ? 22 : 18
        visible: !bar.chatHeader.isGroup
        anchors.left: parent.left
        anchors.leftMargin: AppWide.router.narrowShell ? 56 : 16
        anchors.verticalCenter: parent.verticalCenter
        width: visible ? 2 * radius : 0
        height: 2 * radius
        GradientAvatar {
            objectName: "chat-avatar"
            visible: !bar.chatHeader.saved
            anchors.fill: parent
            radius: headerAvatar.radius
            name: bar.chatTitle
            photo: bar.chatHeader.photo
            icon: bar.chatHeader.bot ? "bot" : "person"
            online: bar.botViews ? bar.botViews.online : bar.chatHeader.botOnline
        }
        Rectangle {
            objectName: "chat-saved-avatar"
            visible: bar.chatHeader.saved
            anchors.fill: parent
            radius: Design.avatarCorners(headerAvatar.radius)
            gradient: Gradient {
                orientation: Gradient.Vertical
                GradientStop { position: 0; color: Theme.scheme.primary }
                GradientStop { position: 1; color: Theme.scheme.tertiary }
            }
            Image {
                anchors.centerIn: parent
                source: "image://icon/chats/icons/bookmark?color=ffffff"
                sourceSize.width: Math.round(1.05 * headerAvatar.radius); sourceSize.height: Math.round(1.05 * headerAvatar.radius)
            }
        }
    }
    Column {
        id: titleArea
        visible: !bar.chatHeader.isGroup
        anchors.left: headerAvatar.visible ? headerAvatar.right : parent.left
        anchors.leftMargin: headerAvatar.visible ? 12 : AppWide.router.narrowShell ? 56 : 16
        anchors.right: parent.right
        anchors.rightMargin: 16 + headerActions.width
        anchors.verticalCenter: parent.verticalCenter
        Row {
            width: parent.width
            spacing: 6
            Text {
                objectName: "chat-title"
                textFormat: Text.PlainText
                width: Math.min(implicitWidth, parent.width - (titleBadge.visible ? titleBadge.width + 6 : 0))
                text: bar.chatTitle
                font: Theme.tokens.appBarTitle
                color: Theme.tokens.appBarTitleColor
                elide: Text.ElideRight
            }
            BotBadge {
                id: titleBadge
                visible: bar.chatHeader.bot
                anchors.verticalCenter: parent.verticalCenter
                size: 14
            }
        }
        Text {
            objectName: "chat-typing"
            textFormat: Text.PlainText
            visible: bar.peerTyping && !bar.botOffline
            // A bot at work on an answer, anyone else typing.
            text: Texts.text(L10n, bar.chatHeader.bot ? "botWorking" : "typing")
            font: Theme.text.bodySmall
            color: Theme.scheme.primary
        }
        Text {  // a bot's presence; a person's chat shows none
            objectName: "bot-status"
            textFormat: Text.PlainText
            visible: bar.chatHeader.bot && !!bar.botViews && !(bar.peerTyping && !bar.botOffline)
            width: parent.width
            text: bar.botViews ? bar.botViews.status : ""
            font: Theme.text.bodySmall
            color: bar.botViews && bar.botViews.online ? Theme.scheme.primary : Theme.scheme.onSurfaceVariant
            elide: Text.ElideRight
        }
        Accessible.role: Accessible.StaticText
        Accessible.name: bar.chatTitle
        objectName: "chat-title-area"
    }
    // A group's title: its picture, name and size (or who is typing); a tap opens its info.
    GroupChatHeader {
        id: groupHeader
        visible: bar.chatHeader.isGroup
        anchors.left: parent.left
        anchors.leftMargin: AppWide.router.narrowShell ? 56 : 16
        anchors.right: parent.right
        anchors.rightMargin: 16 + headerActions.width
        anchors.verticalCenter: parent.verticalCenter
        chatId: bar.chatHeader.isGroup ? bar.chatId : ""
        simple: bar.simple
        subtitle: bar.peerTyping ? typingLine : null
        Component {
            id: typingLine
            Text {
                objectName: "chat-typing"
                text: Texts.text(L10n, "typing")
                font: Theme.text.bodySmall
                color: Theme.scheme.primary
                elide: Text.ElideRight
            }
        }
    }
    // The title area of a one-to-one chat opens the chat's own page.
    MouseArea {
        objectName: "chat-header"
        x: headerAvatar.visible ? headerAvatar.x : titleArea.x
        y: 0
        width: titleArea.x + titleArea.width - x
        height: parent.height
        enabled: bar.chatHeader.opensProfile
        cursorShape: enabled ? Qt.PointingHandCursor : Qt.ArrowCursor
        Accessible.role: Accessible.Button
        Accessible.name: Texts.text(L10n, "contactInfoTitle")
        Accessible.ignored: !enabled
        onClicked: bar.chatHeader.openProfile()
    }
}
