import QtQuick
import QtQuick.Window
import QtQuick.Dialogs
import Orlind.Design
import Orlind.Controls
import Orlind.Chats
import Orlind.Groups
import "../chats"
import "../safety"
import "../profile"
import "../groups"
import "../chats/ChatTexts.js" as Texts
import Orlind.App

// The conversation: header, the message list that pages from the repository
// 50 at a time (only loaded pages exist, and only visible rows get items),
// the typing indicator at the newest end and the composer.
// The page paints its own background, so it takes the theme wherever it is hosted.
Rectangle {
    id: page
    objectName: "chat-page"
    color: Theme.tokens.scaffoldBackground
    property var args: ({})
    readonly property bool simple: AppState.settings ? AppState.settings.simpleMode : false
    // Space between the newest message and the composer.
    readonly property real composerGap: 8
    readonly property string title: controller.header.saved ? Texts.text(L10n, "savedMessages")
                                  : Texts.displayName(L10n, controller.header.titleName, controller.header.titlePhone)

    // Where the forward snack's Open action goes.
    property string forwardOpenId: ""
    // The saved copy the saved snack's Open action opens.
    property string savedPath: ""
    // The message the open menu or the delete question is about.
    property string menuTarget: ""
    property var menuData: ({})
    // The last pointer-down in the message area, where a reaction burst plays.
    property point menuAt: Qt.point(0, 0)

    // Opens the message menu: the popup at `at` (a screen position), else the
    // sheet, which simple mode always uses.
    function openMenu(id, at, select) {
        const m = controller.menuFor(id, select === undefined ? true : select)
        if (!m.actions) return
        menuTarget = id
        menuData = m
        if (at && !page.simple) {
            const p = page.mapFromGlobal(at.x, at.y)
            menuPopup.atX = p.x
            menuPopup.atY = p.y
            menuPopup.open()
        } else {
            menuSheet.open()
        }
    }
    function closeMenu() { menuSheet.close(); menuPopup.close() }
    function menuChosen(action) {
        closeMenu()
        if (action === "delete") {
            deleteDialog.selection = false
            deleteDialog.everyone = controller.deleteForEveryoneOffered(menuTarget)
            deleteDialog.open()
        } else {
            controller.choose(menuTarget, action)
        }
    }
    // The full picker for the message the menu was about; the menu goes.
    function moreReactions() {
        closeMenu()
        emojiPicker.open()
    }
    function menuReacted(emoji) {
        closeMenu()
        controller.react(menuTarget, emoji)
    }
    function kindWord(kind) {
        return kind === 0 ? Texts.kindWord(L10n, "kindPhoto") : kind === 1 ? Texts.kindWord(L10n, "kindVideo")
             : kind === 2 ? Texts.kindWord(L10n, "kindVoice") : Texts.kindWord(L10n, "kindFile")
    }

    OwnDeviceLines { id: deviceLines }
    // A chat that blocks saving (or has a timer) keeps the window out of screen captures.
    SecureScope { objectName: "chat-secure"; active: controller.header.blockSaving }

    ChatPageController {
        id: controller
        args: page.args
        windowFocused: Window.window ? (Window.window.active || Qt.platform.os === "offscreen") : true
        header.readerOnly: controller.header.isGroup && groupState.readOnly
        onSnack: (key) => { page.forwardOpenId = ""; page.savedPath = ""; snack.actionText = ""; snackTimer.interval = key === "forwardDownloading" ? 600000 : 4000; snack.objectName = ({forwardDownloading: "forward-downloading", forwardDownloadFailed: "forward-download-failed"})[key] || "chat-snack"; snack.text = Texts.text(L10n, key); snack.open(); snackTimer.restart() }
        onReportAsked: (request) => AppState.safetyScreenServices.openReport(request, controller.header.titleName)
        onForwardAsked: (ids) => forwardPicker.open(ids)
        onSendTrustAsked: (kind, name) => sendTrustDialog.ask(name, kind)
        onCallConfirmed: (video) => AppState.callHost.place(controller.chatId, video)
        onSnackCleared: snack.close()
        onVideoPlayerAsked: (url, caption, canSave) => videoPlayer.show(url, caption, canSave)
        onSavedToDownloads: (path) => {
            page.forwardOpenId = ""
            page.savedPath = path
            snack.objectName = "saved-to-downloads"
            snack.text = Texts.text(L10n, "savedToDownloads")
            snack.actionText = path.length > 0 ? Texts.text(L10n, "forwardOpen") : ""
            snack.open()
            snackTimer.interval = 3000
            snackTimer.restart()
        }
        onPasteConfirmAsked: (items) => pasteConfirm.ask(items)
        onForwardFinished: (key, count, openId) => {
            page.forwardOpenId = openId
            page.savedPath = ""
            snack.objectName = "forward-result"
            snack.text = count > 0 ? L10n.live.format(key, [count]) : Texts.text(L10n, key)
            snack.actionText = openId.length > 0 ? Texts.text(L10n, "forwardOpen") : ""
            snack.open()
            snackTimer.interval = 3000
            snackTimer.restart()
        }
        onScrollRequested: (row, alignment, duration) => Qt.callLater(() => {
            if (row >= 0) list.positionViewAtIndex(row, alignment >= 0.5 ? ListView.Center : ListView.Beginning)
        })
        onScrollToNewestRequested: list.positionViewAtBeginning()
    }

    AppBar {
        id: bar
        objectName: "chat-app-bar"
        anchors.top: parent.top
        width: parent.width
        title: ""
        leading: [
            IconButton {
                objectName: "chat-back"
                visible: AppState.router.narrowShell
                icon.source: "image://icon/chats/icons/arrow_back?color=" + Theme.scheme.onSurface.toString().substring(1)
                onClicked: controller.back()
            }
        ]
        actions: [
            Row {
                id: headerActions
                // Crowded below 360 px, or with large text on a narrow screen: the video
                // call and the rename button give way; beside a timer badge the video call
                // needs 480 px.
                readonly property bool crowded: page.width < 360
                    || Design.crowdedText(AppState.settings ? AppState.settings.textScale : 1.0, page.width)
                readonly property bool wideEnough: controller.header.timer < 1 || page.width >= 480
                ChatTimerBadge {
                    id: timerBadge
                    anchors.verticalCenter: parent.verticalCenter
                    seconds: controller.header.timer
                    simple: page.simple
                    tappable: controller.header.canChangeTimer
                    onTapped: timerSheet.ask(controller.header.timer)
                }
                function tinted(name) { return "image://icon/chats/icons/" + name + "?color=" + Theme.scheme.onSurface.toString().substring(1) }
                IconButton {
                    id: videoCallButton
                    objectName: "chat-video-call"
                    visible: controller.header.canCall && !headerActions.crowded && headerActions.wideEnough
                    icon.source: headerActions.tinted("videocam")
                    AppToolTip { visible: videoCallButton.hovered; text: Texts.text(L10n, "callVideoButton") }
                    onClicked: controller.header.confirmCall(true)
                }
                IconButton {
                    id: callButton
                    objectName: "chat-call"
                    visible: controller.header.canCall
                    icon.source: headerActions.tinted("phone")
                    AppToolTip { visible: callButton.hovered; text: Texts.text(L10n, "callButton") }
                    onClicked: controller.header.confirmCall(false)
                }
                // A group call starts from here: video before voice, the video one only when wide enough.
                IconButton {
                    id: groupVideoCallButton
                    objectName: "group-call-start-video"
                    visible: controller.header.canStartGroupCall && headerActions.wideEnough
                    icon.source: headerActions.tinted("videocam")
                    AppToolTip { visible: groupVideoCallButton.hovered; text: Texts.text(L10n, "callVideoButton") }
                    onClicked: controller.header.startGroupCall(true)
                }
                IconButton {
                    id: groupCallButton
                    objectName: "group-call-start"
                    visible: controller.header.canStartGroupCall
                    icon.source: headerActions.tinted("phone")
                    AppToolTip { visible: groupCallButton.hovered; text: Texts.text(L10n, "callButton") }
                    onClicked: controller.header.startGroupCall(false)
                }
                IconButton {
                    id: searchButton
                    objectName: "chat-search"
                    visible: !page.simple
                    icon.source: "image://icon/chats/icons/search?color=" + Theme.scheme.onSurface.toString().substring(1)
                    AppToolTip { visible: searchButton.hovered; text: Texts.text(L10n, "searchInChat") }
                    onClicked: page.openSearch()
                }
                IconButton {
                    id: groupInfoButton
                    objectName: "group-info"
                    visible: controller.header.isGroup
                    icon.source: headerActions.tinted("info_outline")
                    AppToolTip { visible: groupInfoButton.hovered; text: Texts.text(L10n, "groupInfoTitle") }
                    onClicked: controller.header.openGroupInfo()
                }
                IconButton {
                    id: renameButton
                    objectName: "peer-rename"
                    visible: controller.header.canRename && (controller.header.bot || !headerActions.crowded)
                    icon.source: headerActions.tinted("edit_outlined")
                    AppToolTip { visible: renameButton.hovered; text: Texts.text(L10n, "contactRename") }
                    onClicked: renameDialog.ask(controller.header.renameCurrent, controller.header.hasCustomName)
                }
                // Simple mode offers the theme and wallpaper here instead of the search and the menu.
                IconButton {
                    id: quickThemeButton
                    objectName: "chat-appearance-button"
                    visible: page.simple
                    icon.source: headerActions.tinted("palette")
                    AppToolTip { visible: quickThemeButton.hovered; text: Texts.text(L10n, "appearanceQuickTitle") }
                    onClicked: controller.header.openQuickTheme()
                }
                IconButton {
                    objectName: "chat-menu"
                    visible: !page.simple
                    icon.source: "image://icon/chats/icons/more_vert?color=" + Theme.scheme.onSurface.toString().substring(1)
                    onClicked: chatMenu.open()
                }
            }
        ]
        // A one-to-one chat's avatar before its name: the saved chat's bookmark, else the
        // person's or bot's, with the online mark of a bot seen lately.
        Item {
            id: headerAvatar
            readonly property real radius: page.simple ? 22 : 18
            visible: !controller.header.isGroup
            anchors.left: parent.left
            anchors.leftMargin: AppState.router.narrowShell ? 56 : 16
            anchors.verticalCenter: parent.verticalCenter
            width: visible ? 2 * radius : 0
            height: 2 * radius
            GradientAvatar {
                objectName: "chat-avatar"
                visible: !controller.header.saved
                anchors.fill: parent
                radius: headerAvatar.radius
                name: page.title
                photo: controller.header.photo
                icon: controller.header.bot ? "bot" : "person"
                online: controller.header.botOnline
            }
            Rectangle {
                objectName: "chat-saved-avatar"
                visible: controller.header.saved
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
                    sourceSize: Qt.size(1.05 * headerAvatar.radius, 1.05 * headerAvatar.radius)
                }
            }
        }
        Column {
            id: titleArea
            visible: !controller.header.isGroup
            anchors.left: headerAvatar.visible ? headerAvatar.right : parent.left
            anchors.leftMargin: headerAvatar.visible ? 12 : AppState.router.narrowShell ? 56 : 16
            anchors.right: parent.right
            anchors.rightMargin: 16 + headerActions.width
            anchors.verticalCenter: parent.verticalCenter
            Text {
                objectName: "chat-title"
                textFormat: Text.PlainText
                width: parent.width
                text: page.title
                font: Theme.tokens.appBarTitle
                color: Theme.tokens.appBarTitleColor
                elide: Text.ElideRight
            }
            Text {
                objectName: "chat-typing"
                textFormat: Text.PlainText
                visible: controller.messageArea.peerTyping
                // A bot at work on an answer, anyone else typing.
                text: Texts.text(L10n, controller.header.bot ? "botWorking" : "typing")
                font: Theme.text.bodySmall
                color: Theme.scheme.primary
            }
            Accessible.role: Accessible.StaticText
            Accessible.name: page.title
            objectName: "chat-title-area"
        }
        // A group's title: its picture, name and size (or who is typing); a tap opens its info.
        GroupChatHeader {
            id: groupHeader
            visible: controller.header.isGroup
            anchors.left: parent.left
            anchors.leftMargin: AppState.router.narrowShell ? 56 : 16
            anchors.right: parent.right
            anchors.rightMargin: 16 + headerActions.width
            anchors.verticalCenter: parent.verticalCenter
            chatId: controller.header.isGroup ? controller.chatId : ""
            simple: page.simple
            subtitle: controller.messageArea.peerTyping ? typingLine : null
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
            enabled: controller.header.opensProfile
            cursorShape: enabled ? Qt.PointingHandCursor : Qt.ArrowCursor
            Accessible.role: Accessible.Button
            Accessible.name: Texts.text(L10n, "contactInfoTitle")
            Accessible.ignored: !enabled
            onClicked: controller.header.openProfile()
        }
    }


    function openSearch() {
        controller.search.open()
        Qt.callLater(() => searchField.forceActiveFocus())
    }
    function closeSearch() {
        controller.search.close()
        field.forceActiveFocus()
    }
    Shortcut {
        sequences: [StandardKey.Find]
        enabled: page.visible
        onActivated: page.openSearch()
    }
    // Control (Command) and V with the focus outside every text field: media on
    // the clipboard go through the paste question, its text into the composer.
    // A focused text field takes the key itself, so it never reaches this.
    Shortcut {
        sequences: ["Ctrl+V"]
        enabled: page.visible
        onActivated: page.pasteAnywhere()
    }
    function pasteAnywhere() {
        if (controller.header.sendingClosed || controller.composer.pasteMedia()) return
        field.forceActiveFocus()
        field.paste()
    }

    // The in-chat search takes the header's place while open.
    Rectangle {
        objectName: "chat-search-bar"
        visible: controller.search.searching
        anchors.fill: bar
        z: 2
        color: Theme.tokens.scaffoldBackground
        function tinted(name) { return "image://icon/chats/icons/" + name + "?color=" + Theme.scheme.onSurface.toString().substring(1) }
        MouseArea { anchors.fill: parent }
        IconButton {
            id: searchClose
            objectName: "chat-search-close"
            anchors.left: parent.left
            anchors.leftMargin: 4
            anchors.verticalCenter: parent.verticalCenter
            icon.source: parent.tinted("close")
            AppToolTip { visible: searchClose.hovered; text: Texts.text(L10n, "cancel") }
            onClicked: page.closeSearch()
        }
        TextInput {
            id: searchField
            objectName: "chat-search-field"
            anchors.left: searchClose.right
            anchors.leftMargin: 8
            anchors.right: searchActions.left
            anchors.rightMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            font: Theme.text.bodyLarge
            color: Theme.scheme.onSurface
            clip: true
            text: controller.search.text
            onTextEdited: controller.search.text = text
            onAccepted: controller.search.step(1)
            Keys.onEscapePressed: page.closeSearch()
            Text {
                visible: searchField.length === 0
                text: Texts.text(L10n, "searchInChat")
                color: Theme.scheme.onSurfaceVariant
                font: searchField.font
            }
        }
        Row {
            id: searchActions
            anchors.right: parent.right
            anchors.rightMargin: 4
            anchors.verticalCenter: parent.verticalCenter
            Text {
                objectName: "chat-search-count"
                visible: controller.search.text.trim().length > 0
                textFormat: Text.PlainText
                anchors.verticalCenter: parent.verticalCenter
                rightPadding: 8
                text: controller.search.hitCount === 0 ? Texts.text(L10n, "searchNothing")
                    : L10n.live.format("searchPosition", [controller.search.hitIndex + 1, controller.search.hitCount])
                font: Theme.text.labelLarge
                color: Theme.scheme.onSurfaceVariant
            }
            IconButton {
                id: searchOlder
                objectName: "search-older"
                enabled: controller.search.hitIndex + 1 < controller.search.hitCount
                opacity: enabled ? 1 : 0.38
                icon.source: parent.parent.tinted("arrow_up")
                AppToolTip { visible: searchOlder.hovered; text: Texts.text(L10n, "searchOlder") }
                onClicked: controller.search.step(1)
            }
            IconButton {
                id: searchNewer
                objectName: "search-newer"
                enabled: controller.search.hitIndex >= 1
                opacity: enabled ? 1 : 0.38
                icon.source: parent.parent.tinted("arrow_down")
                AppToolTip { visible: searchNewer.hovered; text: Texts.text(L10n, "searchNewer") }
                onClicked: controller.search.step(-1)
            }
        }
    }

    // While messages are selected the header shows their count and actions.
    Rectangle {
        objectName: "selection-bar"
        visible: controller.selection.selecting
        anchors.fill: bar
        z: 3
        color: Theme.tokens.scaffoldBackground
        readonly property var acts: controller.selection.actions
        readonly property int iconSize: page.simple ? 28 : 24
        function tinted(name) { return "image://icon/chats/icons/" + name + "?color=" + Theme.scheme.onSurface.toString().substring(1) }
        MouseArea { anchors.fill: parent }  // the header below takes no taps meanwhile
        IconButton {
            id: selectionClose
            objectName: "selection-close"
            anchors.left: parent.left
            anchors.leftMargin: 4
            anchors.verticalCenter: parent.verticalCenter
            icon.source: parent.tinted("close")
            icon.width: parent.iconSize
            icon.height: parent.iconSize
            AppToolTip { visible: selectionClose.hovered; text: Texts.text(L10n, "cancel") }
            onClicked: controller.selection.clear()
        }
        Text {
            objectName: "selection-count"
            anchors.left: selectionClose.right
            textFormat: Text.PlainText
            anchors.leftMargin: 12
            anchors.right: selectionActions.left
            anchors.verticalCenter: parent.verticalCenter
            text: L10n.live.format("selectedCount", [controller.selection.ids.length])
            font: Theme.tokens.appBarTitle
            color: Theme.tokens.appBarTitleColor
            elide: Text.ElideRight
            maximumLineCount: 1
        }
        Row {
            id: selectionActions
            anchors.right: parent.right
            anchors.rightMargin: 4
            anchors.verticalCenter: parent.verticalCenter
            IconButton {
                id: selectionCopy
                objectName: "selection-copy"
                visible: !!parent.parent.acts.copy
                icon.source: parent.parent.tinted("content_copy")
                AppToolTip { visible: selectionCopy.hovered; text: Texts.text(L10n, "actionCopy") }
                onClicked: controller.selection.copy()
            }
            IconButton {
                id: selectionDelete
                objectName: "selection-delete"
                icon.source: parent.parent.tinted("delete_outline")
                AppToolTip { visible: selectionDelete.hovered; text: Texts.text(L10n, "actionDelete") }
                onClicked: {
                    deleteDialog.selection = true
                    deleteDialog.everyone = controller.selection.deleteForEveryoneOffered()
                    deleteDialog.open()
                }
            }
            IconButton {
                objectName: "selection-more"
                visible: !!parent.parent.acts.more
                icon.source: parent.parent.tinted("more_vert")
                onClicked: {
                    snack.close()
                    const single = controller.selection.takeSingle()
                    if (single.length > 0) page.openMenu(single, null, false)
                    else saveSheet.open()
                }
            }
        }
    }

    Rectangle {
        id: area
        objectName: "chat-background"
        anchors.top: bar.bottom
        anchors.bottom: composer.top
        width: parent.width
        color: Theme.tokens.scaffoldBackground
        clip: true

        // A channel that became a group asks whether to stay; a fresh banner per showing.
        Loader {
            id: consentBar
            z: 2
            width: parent.width
            active: controller.header.isGroup && groupState.pendingConsent
            sourceComponent: ConsentBanner { chatId: controller.chatId; groupTitle: groupState.name }
        }

        // A one-to-one chat whose peer's security code changed since it was verified.
        Loader {
            id: safetyBanner
            z: 2
            width: parent.width
            active: !controller.header.isGroup && !controller.header.saved && controller.chatId.length > 0
            readonly property bool shown: active && !!item && item.broken
            sourceComponent: SafetyBrokenBanner {
                chatId: controller.chatId
                name: page.title
                crowded: Design.crowdedText(AppState.settings ? AppState.settings.textScale : 1.0, page.width)
            }
        }

        ForkWarningBanner {
            id: forkBanner
            visible: controller.header.isGroup && controller.header.groupForked
            anchors.top: consentBar.active ? consentBar.bottom : parent.top
            z: 2
            width: parent.width
        }

        PinnedMessageBar {
            id: pinnedBar
            visible: !!controller.header.pinned.id
            z: 2
            anchors.top: safetyBanner.shown ? safetyBanner.bottom : forkBanner.visible ? forkBanner.bottom
                       : consentBar.active ? consentBar.bottom : parent.top
            width: parent.width
            simple: page.simple
            canUnpin: controller.header.canPin
            previewText: controller.header.pinned.id ? controller.header.pinnedLine(page.kindWord(controller.header.pinned.kind)) : ""
            onOpenAsked: controller.messageArea.jumpTo(controller.header.pinned.id)
            onUnpinAsked: controller.pin("")
        }

        LoadingIndicator {
            anchors.centerIn: parent
            visible: controller.messageArea.loadingFirst && list.count === 0
        }
        Column {
            anchors.centerIn: parent
            visible: controller.messageArea.loadFailed && list.count === 0
            spacing: 12
            Text {
                text: Texts.text(L10n, "messagesLoadFailed")
                color: Theme.scheme.onSurface
                font: Theme.text.bodyLarge
            }
            OutlinedButton {
                objectName: "messages-retry"
                anchors.horizontalCenter: parent.horizontalCenter
                text: Texts.text(L10n, "retry")
                onClicked: controller.messageArea.loadFirst()
            }
        }
        ServiceChip {
            objectName: "chat-empty"
            anchors.centerIn: parent
            visible: !controller.messageArea.loadingFirst && !controller.messageArea.loadFailed && list.count === 0
            large: true
            maxWidth: parent.width - 32
            text: Texts.text(L10n, controller.header.saved ? "savedMessagesHint" : "chatEmpty")
        }

        ListView {
            id: list
            objectName: "messages"
            anchors.top: pinnedBar.visible ? pinnedBar.bottom : safetyBanner.shown ? safetyBanner.bottom
                       : forkBanner.visible ? forkBanner.bottom : consentBar.active ? consentBar.bottom : parent.top
            anchors.bottom: parent.bottom
            anchors.horizontalCenter: parent.horizontalCenter
            width: Math.min(parent.width, 900)
            visible: count > 0 || controller.messageArea.peerTyping
            model: controller.messageArea.model
            verticalLayoutDirection: ListView.BottomToTop
            spacing: 2
            reuseItems: true
            cacheBuffer: 400
            boundsBehavior: Flickable.StopAtBounds

            readonly property real offsetFromNewest: Math.max(0, (originY + contentHeight - height) - contentY)
            // Checked once the layout settled, so the first placement never
            // counts as a scroll to the oldest end.
            function checkEnds() {
                controller.messageArea.onScrolled(offsetFromNewest)
                // Near the oldest loaded message: fetch the next older page.
                if (controller.messageArea.hasOlder && count > 0 && contentHeight > height
                        && contentY - originY < 0.2 * contentHeight) {
                    controller.messageArea.loadOlder()
                }
            }
            onContentYChanged: Qt.callLater(checkEnds)

            // The newest end: the typing indicator, and a gap that keeps the newest
            // bubble off the composer's edge.
            header: Item {
                width: list.width
                height: (controller.messageArea.peerTyping ? typing.height + 8 : 0) + page.composerGap
                Rectangle {
                    id: typing
                    objectName: "typing-indicator"
                    visible: controller.messageArea.peerTyping
                    // the incoming side: the start edge, mirrored right to left
                    anchors.left: parent.left
                    anchors.leftMargin: 12
                    y: 4
                    width: 56
                    height: 32
                    radius: 16
                    color: Theme.chat.incomingBubble
                    Row {
                        anchors.centerIn: parent
                        spacing: 5
                        Repeater {
                            model: 3
                            Rectangle {
                                required property int index
                                width: 7
                                height: 7
                                radius: 3.5
                                color: Theme.chat.onIncoming
                                opacity: 0.35 + 0.2 * index
                            }
                        }
                    }
                }
            }

            delegate: Column {
                id: item
                required property var model
                required property int index
                width: list.width
                // a voice note shown through its voice-as-text twin's item takes no room
                visible: !item.model.voiceHalf
                height: visible ? implicitHeight : 0
                spacing: 2
                topPadding: item.model.firstOfRun ? (page.simple ? 10 : 6) : 0
                objectName: "message-" + item.model.messageId
                HoverHandler { id: rowHover }

                ServiceChip {
                    objectName: "day-header"
                    visible: (item.model.dayHeader || "").length > 0
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: item.model.dayHeader === "today" ? Texts.text(L10n, "today")
                        : item.model.dayHeader === "yesterday" ? Texts.text(L10n, "yesterday")
                        : (item.model.dayHeader || "")
                }
                Rectangle {
                    objectName: "unread-divider"
                    visible: !!item.model.unreadDivider
                    width: parent.width
                    height: visible ? 28 : 0
                    color: Design.alpha(Theme.scheme.primary, 0.08)
                    Text {
                        anchors.centerIn: parent
                        text: L10n.live.format("unreadMessages", [controller.messageArea.unreadAtOpen])
                        textFormat: Text.PlainText
                        color: Theme.scheme.primary
                        font: Theme.text.labelMedium
                    }
                }
                // A call stands as its call line; it calls back when this chat can place a call.
                CallLineChip {
                    id: callLine
                    objectName: "call-line-" + item.model.messageId
                    visible: !!item.model.call && !!item.model.call.titleKey
                    anchors.horizontalCenter: parent.horizontalCenter
                    maxWidth: list.width
                    record: item.model.call || ({})
                    simple: page.simple
                    callBack: controller.header.canCall
                    onCallBackAsked: controller.header.confirmCall(false)
                }
                SwipeToReply {
                    id: swipe
                    visible: !callLine.visible
                    width: parent.width - 16 - (selectRow.visible ? selectRow.boxSize + 8 : 0)
                    x: 8 + (selectRow.visible ? selectRow.boxSize + 8 : 0)
                    height: bubble.implicitHeight
                    enabled: !page.simple && !item.model.system && !item.model.deleted && !item.model.failed
                    onReplyAsked: controller.composer.startReply(item.model.messageId)
                    // A disappearing or view-once bubble that goes crumbles into dust from
                    // its boundary, or fades here when the dust cannot play.
                    VanishFade {
                        id: fade
                        readonly property bool system: !!item.model.system
                        width: bubble.implicitWidth
                        height: bubble.implicitHeight
                        anchors.right: !system && item.model.outgoing ? parent.right : undefined
                        anchors.left: !system && !item.model.outgoing ? parent.left : undefined
                        anchors.horizontalCenter: system ? parent.horizontalCenter : undefined
                        running: controller.messageArea.fading.indexOf(item.model.messageId) >= 0
                        VanishBoundary {
                            id: boundary
                            anchors.fill: parent
                            MessageBubble {
                                id: bubble
                                width: parent.width
                                row: item.model
                                peerName: page.title
                                senderLabel: channelPosts.channel && item.model.senderShown ? item.model.senderName || "" : ""
                                deviceName: item.model.noticeKind === "deviceAdded" && !!item.model.noticeOwn
                                            ? deviceLines.names[String(item.model.noticeDeviceId || 0)] || "" : ""
                                simple: page.simple
                                availableWidth: list.width
                                onRetryAsked: (id) => controller.retry(id)
                                onQuoteTapped: (id) => controller.messageArea.jumpTo(id)
                                onMediaTapped: (id) => controller.viewers.mediaTapped(id)
                                onTransferTapped: (id) => controller.transferTapped(id)
                                onSaveAsked: (id) => controller.viewers.saveMedia(id)
                                onViewOnceAsked: (id) => controller.viewers.openViewOnce(id)
                                onDownloadAsked: (id) => controller.download(id)
                                voice: controller.composer.voice
                            }
                        }
                    }
                    Connections {
                        target: controller
                        function onVanishAsked(id) {
                            if (id === item.model.messageId && !!AppState.motionEnabled
                                    && AppState.motionEnabled.on && Vanish.play(boundary))
                                controller.messageArea.vanishStarted(id)
                        }
                    }
                    TapHandler {
                        objectName: "menu-press-" + item.model.messageId
                        enabled: !item.model.system
                        onPressedChanged: if (pressed) page.menuAt = point.scenePosition
                        onLongPressed: page.openMenu(item.model.messageId, null, true)
                        onDoubleTapped: controller.like(item.model.messageId)
                    }
                    TapHandler {
                        enabled: !item.model.system
                        acceptedButtons: Qt.RightButton
                        onTapped: (eventPoint) => {
                            const p = eventPoint.position
                            const g = bubble.mapToGlobal(p.x, p.y)
                            page.openMenu(item.model.messageId, Qt.point(g.x, g.y), true)
                        }
                    }
                }
                OwnDeviceLine {
                    readonly property int device: item.model.noticeDeviceId || 0
                    visible: item.model.noticeKind === "deviceAdded" && !!item.model.noticeOwn && device !== 0
                             && state.length > 0
                    width: parent.width - 32
                    x: 16
                    deviceId: device
                    state: deviceLines.states[String(device)] || ""
                    busy: deviceLines.busy.indexOf(device) >= 0
                    onConfirmAsked: (id) => deviceDialog.ask(id, false)
                    onUnlinkAsked: (id) => deviceDialog.ask(id, true)
                }
                // Beside the bubble while the pointer is over the row: opens the menu there.
                Item {
                    width: parent.width
                    height: 0
                    z: 4
                    Rectangle {
                        id: reactButton
                        objectName: "hover-react-" + item.model.messageId
                        readonly property bool offered: !page.simple && !controller.selection.selecting && !item.model.system
                                                        && !item.model.deleted && !item.model.failed
                        visible: offered && opacity > 0
                        opacity: rowHover.hovered ? 1 : 0
                        Behavior on opacity { NumberAnimation { duration: 120 } }
                        width: 28
                        height: 28
                        radius: 14
                        y: swipe.y - parent.y + (swipe.height - height) / 2
                        x: item.model.outgoing ? swipe.x + swipe.width - bubble.implicitWidth - width - 6
                                               : swipe.x + bubble.implicitWidth + 6
                        color: Theme.chat.incomingBubble
                        border.width: 1
                        border.color: Theme.scheme.outlineVariant
                        TintedIcon {
                            anchors.centerIn: parent
                            size: 18
                            name: "add_reaction"
                            tint: Theme.scheme.onSurfaceVariant
                        }
                        AppToolTip { visible: reactHover.hovered; text: Texts.text(L10n, "reactionAdd") }
                        HoverHandler { id: reactHover }
                        MouseArea {
                            anchors.fill: parent
                            onClicked: {
                                const g = reactButton.mapToGlobal(reactButton.width / 2, reactButton.height / 2)
                                page.openMenu(item.model.messageId, Qt.point(g.x, g.y), true)
                            }
                        }
                    }
                }
                // While selecting: a check box before the row, and the row as one tap target.
                Item {
                    id: selectRow
                    readonly property bool selected: controller.selection.ids.indexOf(item.model.messageId) >= 0
                    readonly property real boxSize: page.simple ? 28 : 22
                    objectName: "select-" + item.model.messageId
                    visible: controller.selection.selecting && !item.model.system
                    width: parent.width
                    height: 0
                    z: 5
                    Accessible.role: Accessible.Button
                    Accessible.checked: selected
                    Rectangle {
                        y: swipe.y - selectRow.y
                        width: item.width
                        height: swipe.height
                        color: selectRow.selected ? Design.alpha(Theme.scheme.primary, 0.12) : "transparent"
                        TintedIcon {
                            objectName: (selectRow.selected ? "selected-" : "unselected-") + item.model.messageId
                            x: 10
                            anchors.verticalCenter: parent.verticalCenter
                            size: selectRow.boxSize
                            name: selectRow.selected ? "check_circle" : "radio_unchecked"
                            tint: selectRow.selected ? Theme.scheme.primary : Theme.scheme.outline
                        }
                        MouseArea { anchors.fill: parent; onClicked: controller.selection.toggle(item.model.messageId) }
                    }
                }
                // The reaction chips under the bubble, on its side.
                Flow {
                    id: chips
                    visible: (item.model.reactions || []).length > 0
                    width: parent.width - 24
                    x: 12
                    spacing: 4
                    layoutDirection: item.model.outgoing ? Qt.RightToLeft : Qt.LeftToRight
                    Repeater {
                        model: item.model.reactions || []
                        Rectangle {
                            id: chip
                            required property var modelData
                            objectName: "reaction-" + item.model.messageId + "-" + modelData.emoji
                            height: page.simple ? 32 : 26
                            width: chipRow.implicitWidth + 16
                            radius: height / 2
                            color: modelData.mine ? Theme.chat.outgoingTop : Theme.chat.incomingBubble
                            border.width: modelData.mine ? 0 : 1
                            border.color: Theme.scheme.outlineVariant
                            Accessible.role: Accessible.Button
                            Accessible.name: L10n.live.format("reactionLabel", [modelData.emoji, modelData.count])
                            Row {
                                id: chipRow
                                anchors.centerIn: parent
                                spacing: 4
                                Text {
                                    text: chip.modelData.emoji
                                    font.pixelSize: page.simple ? 18 : 14
                                    textFormat: Text.PlainText
                                }
                                Text {
                                    objectName: "count-" + chip.modelData.count
                                    visible: chip.modelData.count > 1
                                    textFormat: Text.PlainText
                                    text: String(chip.modelData.count)
                                    font.bold: true
                                    font.pixelSize: page.simple ? 16 : 13
                                    color: chip.modelData.mine ? "white" : Theme.chat.onIncoming
                                }
                            }
                            MouseArea { anchors.fill: parent; onClicked: controller.reactionTapped(item.model.messageId, chip.modelData.emoji) }
                        }
                    }
                }
                // A channel's post: its reactions, views and comments (`item` would be the
                // Loader's own property here, so the row is read through the bubble).
                Loader {
                    active: channelPosts.channel && !bubble.row.system && !bubble.row.deleted
                    visible: active
                    width: Math.min(parent.width - 24, 440)
                    x: bubble.row.outgoing ? parent.width - width - 12 : 12
                    sourceComponent: PostFooter {
                        chatId: controller.chatId
                        postId: bubble.row.messageId
                        own: !!bubble.row.outgoing
                        title: channelPosts.title
                        simple: page.simple
                        onCommentsAsked: commentsSheet.show(controller.chatId, bubble.row.messageId, bubble.row.text || "",
                                                            bubble.row.file && bubble.row.file.name ? bubble.row.file.name : "",
                                                            channelPosts.title)
                    }
                }
            }
        }

        // Files dropped onto the conversation are sent like picked ones.
        DropArea {
            id: drop
            objectName: "chat-drop-zone"
            anchors.fill: parent
            keys: ["text/uri-list"]
            onDropped: (event) => {
                if (event.hasUrls) controller.composer.attachUrls(event.urls)
                event.accept()
            }
            Rectangle {
                objectName: "drop-overlay"
                anchors.fill: parent
                visible: drop.containsDrag
                color: Design.alpha(Theme.scheme.primary, 0.08)
                border.width: 2
                border.color: Theme.scheme.primary
                Column {
                    anchors.centerIn: parent
                    spacing: 8
                    TintedIcon {
                        anchors.horizontalCenter: parent.horizontalCenter
                        size: 48
                        name: "upload"
                        tint: Theme.scheme.primary
                    }
                    Text {
                        text: Texts.text(L10n, "dropToSend")
                        font: Theme.text.titleMedium
                        color: Theme.scheme.primary
                    }
                }
            }
        }

        // Back to the newest messages, with the count that arrived meanwhile.
        IconButton {
            id: down
            objectName: "scroll-bottom"
            visible: !controller.messageArea.atBottom
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            anchors.margins: 16
            icon.source: "image://icon/chats/icons/arrow_down?color=" + Theme.scheme.onSurface.toString().substring(1)
            background: Rectangle { radius: width / 2; color: Theme.chat.incomingBubble }
            onClicked: controller.messageArea.scrolledToBottom()
            Badge {
                objectName: "new-below"
                visible: controller.messageArea.newBelow > 0
                anchors.right: parent.right
                anchors.top: parent.top
                anchors.margins: -4
                text: String(controller.messageArea.newBelow)
            }
        }
    }

    Column {
        id: composer
        anchors.bottom: parent.bottom
        width: parent.width
        // Under a bar that stands in its place the composer takes no focus, no key, no paste.
        enabled: !controller.header.sendingClosed
        Rectangle { width: parent.width; height: 1; color: Theme.scheme.outlineVariant }

        Repeater {  // media being prepared for sending, each with its progress and a cancel
            model: controller.composer.preparing
            delegate: Item {
                objectName: "preparing-row-" + index
                width: composer.width
                height: 48
                Text {
                    x: 16
                    y: 6
                    width: parent.width - 80
                    textFormat: Text.PlainText
                    text: L10n.live.format("mediaPreparing", [modelData.name])
                    color: Theme.scheme.onSurfaceVariant
                    font: Theme.text.bodySmall
                    elide: Text.ElideMiddle
                }
                Rectangle {
                    objectName: "preparing-progress-" + index
                    x: 16
                    y: 30
                    width: parent.width - 80
                    height: 4
                    radius: 2
                    color: Theme.scheme.surfaceContainerHigh
                    Accessible.role: Accessible.ProgressBar
                    Rectangle {
                        width: parent.width * Math.max(0, Math.min(1, modelData.progress))
                        height: parent.height
                        radius: 2
                        color: Theme.scheme.primary
                    }
                }
                IconButton {
                    objectName: "preparing-cancel-" + index
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    icon.source: "image://icon/chats/icons/close?color=" + Theme.scheme.onSurfaceVariant.toString().substring(1)
                    Accessible.name: Texts.text(L10n, "cancel")
                    onClicked: controller.composer.cancelPreparing(index)
                }
            }
        }

        Item {  // the reply or edit banner
            objectName: controller.composer.editing.id ? "edit-banner" : "reply-banner"
            visible: !!controller.composer.editing.id || !!controller.composer.replyTo.id
            width: parent.width
            height: visible ? 48 : 0
            readonly property var target: controller.composer.editing.id ? controller.composer.editing : controller.composer.replyTo
            Rectangle { x: 12; y: 8; width: 3; height: 32; color: Theme.scheme.primary }
            Column {
                x: 24
                y: 6
                width: parent.width - 80
                Text {
                    width: parent.width
                    text: controller.composer.editing.id ? Texts.text(L10n, "editingMessage")
                        : L10n.live.format("replyingTo", [controller.composer.replyTo.outgoing ? Texts.text(L10n, "you") : page.title])
                    color: Theme.scheme.primary
                    textFormat: Text.PlainText
                    font: Theme.text.labelLarge
                    elide: Text.ElideRight
                }
                Text {
                    width: parent.width
                    textFormat: Text.PlainText
                    text: parent.parent.target.text || ""
                    color: Theme.scheme.onSurfaceVariant
                    font: Theme.text.bodySmall
                    elide: Text.ElideRight
                    maximumLineCount: 1
                }
            }
            IconButton {
                objectName: "composer-cancel"
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                icon.source: "image://icon/chats/icons/close?color=" + Theme.scheme.onSurfaceVariant.toString().substring(1)
                onClicked: controller.cancelSomething()
            }
        }

        Item {  // the take kept when a call stopped the recording
            objectName: "dictation-failed"
            readonly property var voice: controller.composer.voice
            visible: !!voice && voice.held && !voice.recording
            width: parent.width
            height: visible ? 56 : 0
            Rectangle {
                objectName: "dictation-delete"
                x: 8
                anchors.verticalCenter: parent.verticalCenter
                width: 40
                height: 40
                radius: 10
                color: Theme.scheme.errorContainer
                Accessible.role: Accessible.Button
                Accessible.name: Texts.text(L10n, "delete")
                TintedIcon { anchors.centerIn: parent; size: 20; name: "delete"; tint: Theme.scheme.onErrorContainer }
                TapHandler { onTapped: controller.composer.voice.dropHeld() }
            }
            Text {
                objectName: "dictation-failed-text"
                x: 56
                width: parent.width - 112
                anchors.verticalCenter: parent.verticalCenter
                text: Texts.text(L10n, "voiceStoppedForCall")
                maximumLineCount: 3
                elide: Text.ElideRight
                wrapMode: Text.Wrap
                color: Theme.scheme.onSurface
                font: Theme.text.bodyMedium
            }
            Rectangle {
                objectName: "dictation-send-voice"
                anchors.right: parent.right
                anchors.rightMargin: 8
                anchors.verticalCenter: parent.verticalCenter
                width: 40
                height: 40
                radius: 10
                color: Theme.scheme.secondaryContainer
                Accessible.role: Accessible.Button
                Accessible.name: Texts.text(L10n, "dictateSendVoice")
                TintedIcon { anchors.centerIn: parent; size: 20; name: "mic"; tint: Theme.scheme.onSecondaryContainer }
                TapHandler { onTapped: controller.composer.voice.sendHeld() }
            }
        }

        RecordingBar {
            visible: !!controller.composer.voice && controller.composer.voice.recording
            width: parent.width
            height: visible ? implicitHeight : 0
            voice: controller.composer.voice
            simple: page.simple
        }

        Item {
            visible: !controller.composer.voice || !controller.composer.voice.recording
            width: parent.width
            height: visible ? Math.max(56, field.contentHeight + 24) : 0
            IconButton {
                id: attachButton
                objectName: "composer-attach"
                visible: !controller.composer.editing.id
                width: visible ? implicitWidth : 0
                anchors.left: parent.left
                anchors.leftMargin: 4
                anchors.verticalCenter: parent.verticalCenter
                icon.source: "image://icon/chats/icons/attach_file?color=" + Theme.scheme.onSurfaceVariant.toString().substring(1)
                AppToolTip { visible: attachButton.hovered; text: Texts.text(L10n, "attachFile") }
                onClicked: {
                    if (page.simple) {
                        attachSheet.choices = controller.composer.attachChoices(true)
                        attachSheet.open()
                    } else {
                        desktopAttachMenu.popup(attachButton, 0, -desktopAttachMenu.implicitHeight)
                    }
                }
            }
            Rectangle {
                anchors.left: attachButton.visible ? attachButton.right : parent.left
                anchors.right: sendSlot.left
                anchors.margins: 8
                anchors.verticalCenter: parent.verticalCenter
                height: Math.min(parent.height - 12, field.contentHeight + 20)
                radius: 20
                color: Theme.scheme.surfaceContainerHigh
                Flickable {
                    id: flick
                    anchors.fill: parent
                    anchors.leftMargin: 16
                    anchors.rightMargin: 16
                    anchors.topMargin: 10
                    anchors.bottomMargin: 10
                    contentHeight: field.contentHeight
                    clip: true
                    TextEdit {
                        id: field
                        objectName: "composer"
                        width: flick.width
                        focus: true
                        Accessible.role: Accessible.EditableText
                        Accessible.name: Texts.text(L10n, "messageHint")
                        wrapMode: TextEdit.Wrap
                        textFormat: TextEdit.PlainText
                        font: Theme.text.bodyLarge
                        color: Theme.scheme.onSurface
                        selectByMouse: true
                        text: controller.composer.draftText
                        onTextChanged: {
                            if (text !== controller.composer.draftText) controller.composer.draftText = text
                            mentions.update(text, selectionStart, selectionEnd)
                        }
                        onCursorPositionChanged: mentions.update(text, selectionStart, selectionEnd)
                        onSelectionStartChanged: mentions.update(text, selectionStart, selectionEnd)
                        onSelectionEndChanged: mentions.update(text, selectionStart, selectionEnd)
                        Keys.onPressed: (event) => {
                            if (event.isAutoRepeat) return
                            if ((event.key === Qt.Key_Return || event.key === Qt.Key_Enter)
                                    && !(event.modifiers & Qt.ShiftModifier)) {
                                controller.composer.send()
                                event.accepted = true
                            } else if (event.key === Qt.Key_Escape) {
                                event.accepted = controller.cancelSomething()
                            } else if (event.key === Qt.Key_Up && field.length === 0) {
                                event.accepted = controller.composer.editLastOwn()
                            } else if (event.matches(StandardKey.Paste)) {
                                // media on the clipboard goes out after a yes; text pastes as usual
                                event.accepted = controller.composer.pasteMedia()
                            }
                        }
                        Text {
                            visible: field.length === 0
                            text: Texts.text(L10n, "messageHint")
                            color: Theme.scheme.onSurfaceVariant
                            font: field.font
                        }
                    }
                }
            }
            Item {
                id: sendSlot
                anchors.right: parent.right
                anchors.rightMargin: 8
                anchors.verticalCenter: parent.verticalCenter
                width: 44
                height: 44
                Rectangle {
                    id: sendButton
                    objectName: "send"
                    visible: controller.composer.canSend
                    anchors.fill: parent
                    radius: width / 2
                    gradient: Gradient {
                        orientation: Gradient.Horizontal
                        GradientStop { position: 0; color: Theme.chat.outgoingTop }
                        GradientStop { position: 1; color: Theme.chat.outgoingBottom }
                    }
                    Accessible.role: Accessible.Button
                    Accessible.name: Texts.text(L10n, controller.composer.editing.id ? "save" : "send")
                    Accessible.onPressAction: controller.composer.send()
                    TintedIcon {
                        anchors.centerIn: parent
                        size: 22
                        name: controller.composer.editing.id ? "done" : "send"
                        tint: "white"
                    }
                    TapHandler { onTapped: controller.composer.send() }
                }
                Rectangle {  // record a voice note, hands-free
                    objectName: "mic"
                    visible: !controller.composer.canSend && !controller.composer.editing.id && !!controller.composer.voice
                             && controller.composer.voice.available
                    anchors.centerIn: parent
                    width: page.simple ? 72 : 48
                    height: width
                    radius: width / 2
                    color: Theme.scheme.primary
                    Accessible.role: Accessible.Button
                    Accessible.name: Texts.text(L10n, "recordVoice")
                    TintedIcon { anchors.centerIn: parent; size: 24; name: "mic"; tint: Theme.scheme.onPrimary }
                    TapHandler { onTapped: controller.composer.voice.startRecording() }
                }
            }
        }
    }

    // "@" in a group's composer: the members that match, above the composer.
    MentionController {
        id: mentions
        chatId: controller.header.isGroup ? controller.chatId : ""
    }
    MentionPicker {
        anchors.bottom: composer.top
        width: parent.width
        z: 2
        visible: mentions.shown && !groupBar.active && !controller.composer.editing.id
        candidates: mentions.candidates
        simple: page.simple
        onPicked: (userId) => {
            const r = mentions.pick(userId)
            if (!r.text) return
            controller.composer.addMention(r.name, userId)
            field.text = r.text
            field.cursorPosition = r.cursor
            field.forceActiveFocus()
        }
    }
    // A channel's messages read as posts; a group with topics on shows its topics instead.
    ChannelPostsController {
        id: channelPosts
        chatId: controller.header.isGroup ? controller.chatId : ""
        function apply() { controller.setChannelPosts(channel, title, signPosts) }
        onChannelChanged: apply()
        onTitleChanged: apply()
        onSignPostsChanged: apply()
    }
    GroupTopicsList {
        id: topicList
        objectName: "group-topics"
        chatId: controller.header.isGroup ? controller.chatId : ""
        visible: active
        anchors.top: bar.bottom
        anchors.bottom: parent.bottom
        width: parent.width
        z: 4
    }
    CommentsSheet { id: commentsSheet }

    // The group's state beyond the chat page's own: consent, read-only channel, left.
    GroupHeaderController {
        id: groupState
        chatId: controller.header.isGroup ? controller.chatId : ""
    }
    // In place of the composer: a left group says so; a channel's reader gets the mute button.
    Loader {
        id: groupBar
        active: controller.header.isGroup && (groupState.left || groupState.readOnly)
        anchors.bottom: parent.bottom
        width: parent.width
        height: active && item ? Math.max(item.implicitHeight, composer.height) : 0
        z: 3
        sourceComponent: groupState.left ? leftBarComponent : muteBarComponent
        Component {
            id: leftBarComponent
            Rectangle {
                color: Theme.scheme.surfaceContainerHighest
                implicitHeight: leftBanner.implicitHeight
                MouseArea { anchors.fill: parent }
                GroupLeftBanner { id: leftBanner; anchors.bottom: parent.bottom; chatId: controller.chatId }
            }
        }
        Component {
            id: muteBarComponent
            Rectangle {
                color: Theme.scheme.surfaceContainerLow
                implicitHeight: muteBar.implicitHeight
                MouseArea { anchors.fill: parent }
                ChannelMuteBar {
                    id: muteBar
                    anchors.bottom: parent.bottom
                    muted: controller.header.muted
                    simple: page.simple
                    onToggle: controller.header.toggleMute()
                }
            }
        }
    }

    Rectangle {
        objectName: "selection-bottom-bar"
        visible: controller.selection.selecting
        anchors.fill: composer
        z: 3
        color: Theme.tokens.scaffoldBackground
        readonly property var acts: controller.selection.actions
        MouseArea { anchors.fill: parent }
        Rectangle { width: parent.width; height: 1; color: Theme.scheme.outlineVariant }
        Row {
            anchors.centerIn: parent
            spacing: 12
            readonly property real buttonWidth: (parent.width - 36) / 2
            FilledButton {
                objectName: parent.parent.acts.singleFailed ? "selection-bottom-retry" : "selection-bottom-reply"
                tonal: true
                width: parent.buttonWidth
                height: page.simple ? 52 : 40
                enabled: !!parent.parent.acts.singleFailed || !!parent.parent.acts.reply
                text: Texts.text(L10n, parent.parent.acts.singleFailed ? "retry" : "actionReply")
                onClicked: parent.parent.acts.singleFailed ? controller.selection.retry() : controller.selection.reply()
            }
            FilledButton {
                objectName: "selection-bottom-forward"
                tonal: true
                width: parent.buttonWidth
                height: page.simple ? 52 : 40
                enabled: !!parent.parent.acts.forward
                text: Texts.text(L10n, "actionForward")
                onClicked: controller.selection.forward()
            }
        }
    }

    // The menu's two forms and the delete question are drawn over the page.
    component Scrim: Rectangle {
        property var onDismiss
        anchors.fill: parent
        color: Design.alpha(Theme.scheme.scrim, 0.32)
        MouseArea { anchors.fill: parent; onClicked: parent.onDismiss() }
    }
    Item {
        id: menuSheet
        anchors.fill: parent
        visible: false
        z: 20
        function open() { visible = true; sheetPanel.forceActiveFocus() }
        function close() { visible = false }
        Scrim { onDismiss: () => menuSheet.close() }
        Rectangle {
            id: sheetPanel
            objectName: "message-sheet"
            width: Math.min(parent.width, 640)
            height: Math.min(parent.height * 0.85, sheetMenu.implicitHeight + 44)
            anchors.horizontalCenter: parent.horizontalCenter
            anchors.bottom: parent.bottom
            radius: Theme.tokens.sheetRadius
            color: Theme.tokens.sheetBackground
            Keys.onEscapePressed: menuSheet.close()
            MouseArea { anchors.fill: parent }  // taps on the panel stay in it
            Rectangle {
                width: 32; height: 4; radius: 2
                anchors.horizontalCenter: parent.horizontalCenter
                y: 12
                color: Theme.scheme.onSurfaceVariant
                opacity: 0.4
            }
            Flickable {
                anchors.fill: parent
                anchors.topMargin: 28
                anchors.bottomMargin: 16
                contentHeight: sheetMenu.implicitHeight
                interactive: contentHeight > height
                clip: true
                MessageMenu {
                    id: sheetMenu
                    width: parent.width
                    info: page.menuData
                    simple: page.simple
                    large: page.simple
                    onReacted: (emoji) => page.menuReacted(emoji)
                    onChosen: (action) => page.menuChosen(action)
                    onMoreReactionsAsked: page.moreReactions()
                }
            }
        }
    }
    Item {
        id: menuPopup
        anchors.fill: parent
        visible: false
        z: 20
        property real atX: 0
        property real atY: 0
        readonly property real panelWidth: 328
        readonly property real panelHeight: popupMenu.implicitHeight + 16
        function open() { visible = true; popupPanel.forceActiveFocus() }
        function close() { visible = false }
        MouseArea { anchors.fill: parent; onClicked: menuPopup.close() }
        Rectangle {
            id: popupPanel
            objectName: "message-popup"
            x: Math.max(8, Math.min(menuPopup.atX, menuPopup.width - width - 8))
            y: Math.max(8, Math.min(menuPopup.atY, menuPopup.height - height - 8))
            width: menuPopup.panelWidth
            height: menuPopup.panelHeight
            radius: Theme.tokens.popupMenuRadius
            color: Theme.tokens.popupMenuColor
            border.width: 1
            border.color: Design.alpha(Theme.scheme.outlineVariant, 0.6)
            Keys.onEscapePressed: menuPopup.close()
            MouseArea { anchors.fill: parent }
            MessageMenu {
                id: popupMenu
                x: 8
                y: 8
                width: parent.width - 16
                info: page.menuData
                popup: true
                onReacted: (emoji) => page.menuReacted(emoji)
                onChosen: (action) => page.menuChosen(action)
                onMoreReactionsAsked: page.moreReactions()
            }
        }
    }
    // The chat menu: every entry of this chat's kind and state, in its order.
    Item {
        id: chatMenu
        anchors.fill: parent
        visible: false
        z: 20
        function open() { visible = true }
        function close() { visible = false }
        function pick(key) {
            close()
            const next = controller.header.chatMenuChosen(key)
            if (next === "timer") timerSheet.ask(controller.header.timer)
            else if (next === "delete") deleteChatDialog.open()
            else if (next === "block" || next === "unblock") blockConfirm.run(controller.chatId, controller.header.titleName, next === "block")
            else if (next === "report") AppState.safetyScreenServices.openReport({ chatId: controller.chatId, kind: controller.header.isGroup ? "group" : "chat" }, controller.header.titleName)
        }
        MouseArea { anchors.fill: parent; onClicked: chatMenu.close() }
        Rectangle {
            objectName: "chat-menu-popup"
            anchors.right: parent.right
            anchors.rightMargin: 8
            y: bar.height - 8
            width: 240
            // A short window scrolls the entries instead of cutting them off.
            height: Math.min(chatMenuColumn.implicitHeight + 16, chatMenu.height - y - 8)
            radius: Theme.tokens.popupMenuRadius
            color: Theme.tokens.popupMenuColor
            border.width: 1
            border.color: Design.alpha(Theme.scheme.outlineVariant, 0.6)
            MouseArea { anchors.fill: parent }
            Flickable {
                anchors.fill: parent
                anchors.topMargin: 8
                anchors.bottomMargin: 8
                contentHeight: chatMenuColumn.implicitHeight
                interactive: contentHeight > height
                boundsBehavior: Flickable.StopAtBounds
                clip: true
                Column {
                    id: chatMenuColumn
                    width: parent.width
                    Repeater {
                        model: controller.header.chatMenu
                        Rectangle {
                            // The entry's roles: key, text (a catalogue key), enabled.
                            required property var model
                            objectName: model.key
                            width: parent.width
                            height: 48
                            color: entryHover.hovered ? Theme.tokens.hoverColor : "transparent"
                            opacity: model.enabled === false ? 0.38 : 1
                            Text {
                                x: 16
                                anchors.verticalCenter: parent.verticalCenter
                                text: Texts.text(L10n, parent.model.text)
                                font: Theme.tokens.popupMenuText
                                textFormat: Text.PlainText
                                color: Theme.scheme.onSurface
                            }
                            HoverHandler { id: entryHover }
                            MouseArea {
                                anchors.fill: parent
                                enabled: parent.model.enabled !== false
                                onClicked: chatMenu.pick(parent.model.key)
                            }
                        }
                    }
                }
            }
        }
    }
    Item {
        id: deleteChatDialog
        anchors.fill: parent
        visible: false
        z: 21
        function open() { visible = true }
        function close() { visible = false }
        Scrim { onDismiss: () => deleteChatDialog.close() }
        Rectangle {
            objectName: "delete-chat-dialog"
            anchors.centerIn: parent
            width: Math.min(parent.width - 48, 400)
            height: deleteChatColumn.implicitHeight + 48
            radius: Theme.tokens.dialogRadius
            color: Theme.tokens.dialogBackground
            MouseArea { anchors.fill: parent }
            Column {
                id: deleteChatColumn
                x: 24
                y: 24
                width: parent.width - 48
                spacing: 12
                Text {
                    width: parent.width
                    text: L10n.live.format("deleteChatTitle", [page.title])
                    font: Theme.tokens.dialogTitle
                    color: Theme.tokens.dialogTitleColor
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                }
                Text {
                    width: parent.width
                    text: Texts.text(L10n, "deleteChatText")
                    font: Theme.text.bodyMedium
                    color: Theme.scheme.onSurfaceVariant
                    wrapMode: Text.Wrap
                }
                Row {
                    anchors.right: parent.right
                    spacing: 8
                    TextButton {
                        objectName: "delete-chat-cancel"
                        text: Texts.text(L10n, "cancel")
                        onClicked: deleteChatDialog.close()
                    }
                    FilledButton {
                        objectName: "delete-chat-confirm"
                        danger: true
                        text: Texts.text(L10n, "delete")
                        onClicked: { deleteChatDialog.close(); controller.header.deleteChat() }
                    }
                }
            }
        }
    }
    // "Is this your device?" / "Unlink this device?"
    Item {
        id: deviceDialog
        anchors.fill: parent
        visible: false
        z: 21
        property int deviceId: 0
        property bool unlink: false
        function ask(id, isUnlink) { deviceId = id; unlink = isUnlink; visible = true }
        function close() { visible = false }
        Scrim { onDismiss: () => deviceDialog.close() }
        Rectangle {
            objectName: deviceDialog.unlink ? "own-device-unlink-dialog" : "own-device-confirm-dialog"
            anchors.centerIn: parent
            width: Math.min(parent.width - 48, 400)
            height: deviceColumn.implicitHeight + 48
            radius: Theme.tokens.dialogRadius
            color: Theme.tokens.dialogBackground
            MouseArea { anchors.fill: parent }
            Column {
                id: deviceColumn
                x: 24
                y: 24
                width: parent.width - 48
                spacing: 12
                Text {
                    width: parent.width
                    text: Texts.text(L10n, deviceDialog.unlink ? "ownDeviceUnlinkTitle" : "ownDeviceConfirmTitle")
                    font: Theme.tokens.dialogTitle
                    color: Theme.tokens.dialogTitleColor
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                }
                Text {
                    width: parent.width
                    text: Texts.text(L10n, deviceDialog.unlink ? "ownDeviceUnlinkBody" : "ownDeviceConfirmBody")
                    font: Theme.text.bodyMedium
                    color: Theme.scheme.onSurfaceVariant
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                }
                Row {
                    anchors.right: parent.right
                    spacing: 8
                    TextButton {
                        objectName: "own-device-cancel"
                        text: Texts.text(L10n, "cancel")
                        onClicked: deviceDialog.close()
                    }
                    FilledButton {
                        objectName: deviceDialog.unlink ? "own-device-unlink-yes" : "own-device-confirm-yes"
                        text: Texts.text(L10n, deviceDialog.unlink ? "ownDeviceUnlink" : "ownDeviceItsMe")
                        onClicked: {
                            deviceDialog.close()
                            if (deviceDialog.unlink) deviceLines.unlink(deviceDialog.deviceId)
                            else deviceLines.confirm(deviceDialog.deviceId)
                        }
                    }
                }
            }
        }
    }
    Item {
        id: saveSheet
        anchors.fill: parent
        visible: false
        z: 20
        function open() { visible = true }
        function close() { visible = false }
        Scrim { onDismiss: () => saveSheet.close() }
        Rectangle {
            width: Math.min(parent.width, 640)
            height: 48 + 44
            anchors.horizontalCenter: parent.horizontalCenter
            anchors.bottom: parent.bottom
            radius: Theme.tokens.sheetRadius
            color: Theme.tokens.sheetBackground
            MouseArea { anchors.fill: parent }
            Rectangle {
                objectName: "selection-save"
                y: 28
                width: parent.width
                height: 48
                color: "transparent"
                TintedIcon {
                    id: saveIcon
                    x: 12
                    anchors.verticalCenter: parent.verticalCenter
                    size: 22
                    name: "bookmark_add_outlined"
                    tint: Theme.scheme.onSurfaceVariant
                }
                Text {
                    anchors.left: saveIcon.right
                    anchors.leftMargin: 16
                    anchors.verticalCenter: parent.verticalCenter
                    text: Texts.text(L10n, "actionSaveToSaved")
                    font: Theme.text.bodyLarge
                    color: Theme.scheme.onSurface
                }
                MouseArea { anchors.fill: parent; onClicked: { saveSheet.close(); controller.selection.save() } }
            }
        }
    }
    Item {
        id: deleteDialog
        anchors.fill: parent
        visible: false
        z: 21
        property bool everyone: false
        property bool selection: false  // asks about the selected messages
        function open() { visible = true; dialogPanel.forceActiveFocus() }
        function close() { visible = false }
        function answer(everyone) {
            if (selection) controller.selection.deleteAll(everyone)
            else controller.deleteMessage(page.menuTarget, everyone)
        }
        Scrim { onDismiss: () => deleteDialog.close() }
        Rectangle {
            id: dialogPanel
            objectName: deleteDialog.selection ? "delete-selected-dialog" : "delete-dialog"
            anchors.centerIn: parent
            width: Math.min(parent.width - 48, 360)
            height: dialogColumn.implicitHeight + 48
            radius: Theme.tokens.dialogRadius
            color: Theme.tokens.dialogBackground
            Keys.onEscapePressed: deleteDialog.close()
            MouseArea { anchors.fill: parent }
            Column {
                id: dialogColumn
                x: 24
                y: 24
                width: parent.width - 48
                spacing: 8
                Text {
                    width: parent.width
                    text: Texts.text(L10n, deleteDialog.selection ? "deleteSelectedTitle" : "deleteMessageTitle")
                    font: Theme.tokens.dialogTitle
                    color: Theme.tokens.dialogTitleColor
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    bottomPadding: 8
                }
                FilledButton {
                    objectName: "delete-everyone"
                    visible: deleteDialog.everyone
                    danger: true
                    width: parent.width
                    text: Texts.text(L10n, "deleteForEveryone")
                    onClicked: { deleteDialog.close(); deleteDialog.answer(true) }
                }
                OutlinedButton {
                    objectName: "delete-me"
                    width: parent.width
                    text: Texts.text(L10n, "deleteForMe")
                    onClicked: { deleteDialog.close(); deleteDialog.answer(false) }
                }
                TextButton {
                    objectName: "delete-cancel"
                    width: parent.width
                    text: Texts.text(L10n, "cancel")
                    onClicked: deleteDialog.close()
                }
            }
        }
    }

    FileDialog {
        id: filePicker
        title: Texts.text(L10n, "attachFile")
        fileMode: FileDialog.OpenFiles
        onAccepted: controller.composer.attachUrls(selectedFiles)
    }
    // The gallery's and the music's pickers: the same dialog held to the kind.
    FileDialog {
        id: kindPicker
        property string kind: "gallery"
        title: Texts.text(L10n, kind === "music" ? "attachMusic" : "attachGallery")
        fileMode: FileDialog.OpenFiles
        nameFilters: kind === "music" ? ["Audio (*.mp3 *.m4a *.aac *.ogg *.oga *.opus *.flac *.wav)"]
                                      : ["Images and videos (*.jpg *.jpeg *.png *.gif *.webp *.heic *.mp4 *.mov *.webm *.mkv *.avi)"]
        onAccepted: controller.composer.attachUrls(selectedFiles)
    }
    Connections {
        target: controller
        function onAttachPickerAsked(kind) {
            if (kind === "file") { filePicker.open(); return }
            kindPicker.kind = kind
            kindPicker.open()
        }
    }

    AttachSheet {
        id: attachSheet
        simple: page.simple
        onChosen: (choice) => controller.composer.attachChosen(choice)
    }

    component AttachEntry: MenuEntry {
        id: entry
        property string choice
        property string iconName
        objectName: "attach-" + choice
        contentItem: Row {
            spacing: 12
            Image {
                anchors.verticalCenter: parent.verticalCenter
                width: 20
                height: 20
                sourceSize: Qt.size(20, 20)
                source: "image://icon/" + entry.iconName + "?color=" + Theme.scheme.onSurfaceVariant.toString().substring(1)
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: entry.text
                font: entry.font
                color: Theme.scheme.onSurface
                textFormat: Text.PlainText
            }
        }
    }
    // The desktop layout's attach menu at the button: paste or a file.
    PopupMenu {
        id: desktopAttachMenu
        objectName: "attach-desktop-menu"
        AttachEntry { choice: "paste"; iconName: "devices/icons/content_paste"; text: Texts.text(L10n, "attachPaste"); onTriggered: controller.composer.attachChosen(choice) }
        AttachEntry { choice: "file"; iconName: "chats/icons/file"; text: Texts.text(L10n, "attachFile"); onTriggered: controller.composer.attachChosen(choice) }
    }

    ForwardPicker {
        id: forwardPicker
        anchors.fill: parent
        controller: controller
        simple: page.simple
        onPicked: (ids, targets) => controller.forward(ids, targets)
    }

    TimerSheet {
        id: timerSheet
        simple: page.simple
        onChosen: (v) => controller.header.changeTimer(v)
    }

    BlockConfirm { id: blockConfirm }

    // In place of the composer of a blocked one-to-one chat.
    BlockedChatBar {
        visible: controller.header.peerBlocked
        anchors.bottom: parent.bottom
        width: parent.width
        height: Math.max(implicitHeight, composer.height)
        z: 3
        userId: controller.chatId
        name: controller.header.titleName
        MouseArea { anchors.fill: parent; z: -1 }
    }

    RenameContactDialog {
        id: renameDialog
        anchors.fill: parent
        simple: page.simple
        onRenamed: (name) => controller.header.rename(name)
    }

    // The contact page's search button: this chat opens its search after its first frame.
    Item {
        // A page closed before then has no controller left.
        Component.onCompleted: Qt.callLater(() => {
            if (controller && AppState.chatSearchRequest
                    && AppState.chatSearchRequest.take(controller.chatId)) controller.search.open()
        })
    }

    EmojiPicker {
        id: emojiPicker
        anchors.fill: parent
        simple: page.simple
        onPicked: (emoji) => controller.pickReaction(page.menuTarget, emoji)
    }

    // Before a send, a call or a forward reaches a person whose security code
    // changed, and about the messages already waiting for them.
    BrokenTrustDialog {
        id: sendTrustDialog
        anchors.fill: parent
        onAnswered: (choice) => controller.answerSendTrust(choice)
    }

    PasteConfirmDialog {
        id: pasteConfirm
        title: page.title
        onAccepted: (urls) => controller.composer.attachUrls(urls.map(u => Qt.resolvedUrl(u)))
    }

    ViewOnceViewer {
        anchors.fill: parent
        z: 11
        session: controller.viewers.viewOnce
    }

    PhotoViewer {
        id: photoViewer
        anchors.fill: parent
        z: 10
        album: controller.viewers.photoViewer
        onClosed: controller.viewers.closePhotoViewer()
    }

    VideoPlayer {
        id: videoPlayer
        anchors.fill: parent
        z: 10
        controller: controller
        onSaveAsked: controller.viewers.saveOpenedVideo()
    }

    SnackBar {
        id: snack
        objectName: "chat-snack"
        onActionTriggered: {
            if (page.forwardOpenId.length > 0) controller.openChat(page.forwardOpenId)
            else if (page.savedPath.length > 0) controller.viewers.openLastSaved()
        }
    }
    Timer {
        id: snackTimer
        interval: 4000
        onTriggered: snack.close()
    }
}
