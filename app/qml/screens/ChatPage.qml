pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Window
import QtQuick.Dialogs
import Orlind.Base
import Orlind.Design
import Orlind.Controls
import Orlind.Chats
import Orlind.Groups
import Orlind.Safety
import Orlind.Profile
import Orlind.Calls
import Orlind.Meetings
import Orlind.App
import Orlind.Settings

// The conversation: header, the message list that pages from the repository
// 50 at a time (only loaded pages exist, and only visible rows get items),
// the typing indicator at the newest end and the composer. Each section and
// dialog is a file of its own under chat/; this page lays them out and joins
// what one asks of another. The page paints its own background, so it takes
// the theme wherever it is hosted.
Rectangle {
    id: page
    objectName: "chat-page"
    color: Theme.tokens.scaffoldBackground
    property var args: ({})
    readonly property bool simple: AppWide.settings ? AppWide.settings.simpleMode : false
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
    // The last pointer-down in the message area (a global position, none before
    // the first), where a reaction burst plays.
    property var menuAt: null
    // The controller for what is made later, whose own `controller` would hide its id.
    readonly property ChatPageController chatController: controller

    // Opens the message menu: the popup at `at` (a screen position), else the
    // sheet, which simple mode always uses.
    function openMenu(id, at, select) {
        const m = controller.menuFor(id, select === undefined ? true : select)
        if (!("actions" in m)) return  // no menu for this message
        menuTarget = id
        menuData = m
        // Either form keeps clear of the message it is about.
        const bubble = messageList.bubbleRect(id)
        const corner = bubble ? page.mapFromGlobal(bubble.x, bubble.y) : Qt.point(0, 0)
        const around = bubble ? Qt.rect(corner.x, corner.y, bubble.width, bubble.height) : Qt.rect(0, 0, 0, 0)
        if (at && !page.simple) {
            const p = page.mapFromGlobal(at.x, at.y)
            const popup = menuPopup.make() as MessageMenuPopup
            popup.atX = p.x
            popup.atY = p.y
            popup.around = around
            popup.open()
        } else {
            const sheet = menuSheet.make() as MessageMenuSheet
            sheet.around = around
            sheet.open()
        }
    }
    function closeMenu() {
        const sheet = menuSheet.item as MessageMenuSheet
        if (sheet) sheet.close()
        const popup = menuPopup.item as MessageMenuPopup
        if (popup) popup.close()
    }
    // The delete question, about the selected messages or the menu's one.
    function askDelete(selection) {
        const dialog = deleteDialog.make() as DeleteMessageDialog
        dialog.selection = selection
        dialog.everyone = selection ? controller.selection.deleteForEveryoneOffered()
                                    : controller.deleteForEveryoneOffered(menuTarget)
        dialog.open()
    }
    function menuChosen(action) {
        closeMenu()
        if (action === "delete") {
            page.askDelete(false)
        } else {
            controller.choose(menuTarget, action)
        }
    }
    // The full picker for the message the menu was about; the menu goes.
    function moreReactions() {
        closeMenu()
        const picker = emojiPicker.make() as EmojiPicker
        picker.open()
    }
    function menuReacted(emoji) {
        closeMenu()
        controller.react(menuTarget, emoji)
    }

    OwnDeviceLines { id: deviceLines }
    // A reaction given here bursts out where it was given: the pointer's last press in
    // the message area, or the menu's anchor. Nothing without motion or a position.
    Component { id: reactionBurst; ReactionBurst {} }
    Connections {
        target: controller
        function onReactionBurst(emoji: string) {
            if (page.menuAt)
                Design.showReactionBurst(page, page.menuAt, emoji,
                                         !!AppWide.motionEnabled && AppWide.motionEnabled.on, reactionBurst)
        }
    }
    // A chat that blocks saving (or has a timer) keeps the window out of screen captures.
    SecureScope { objectName: "chat-secure"; active: controller.header.blockSaving }

    ChatPageController {
        id: controller
        args: page.args
        windowFocused: Window.window ? (Window.window.active || Qt.platform.os === "offscreen") : true
        header.readerOnly: controller.header.isGroup && (groupState.readOnly
                                                         || groupState.movedTo.length > 0)
        onSnack: (key) => { page.forwardOpenId = ""; page.savedPath = ""; snack.actionText = ""; snackTimer.interval = key === "forwardDownloading" ? 600000 : 4000; snack.objectName = ({forwardDownloading: "forward-downloading", forwardDownloadFailed: "forward-download-failed"})[key] || "chat-snack"; snack.text = Texts.text(L10n, key); snack.open(); snackTimer.restart() }
        onReportAsked: (request) => SafetyState.safetyScreenServices.openReport(request, controller.header.titleName)
        onForwardAsked: (ids) => (forwardPicker.make() as ForwardPicker).open(ids)
        onSendTrustAsked: (kind, name) => {
            // The location sheet would hold the question's taps: it steps aside for it.
            const sheet = locationSheet.item as LocationSheet
            if (sheet) sheet.close()
            ;(sendTrustDialog.make() as BrokenTrustDialog).ask(name, kind)
        }
        onCallConfirmed: (video) => AppState.callHost.place(controller.chatId, video)
        onSnackCleared: snack.close()
        onVideoPlayerAsked: (url, caption, canSave) => (videoPlayer.make() as VideoPlayer).show(url, caption, canSave)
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
        onPasteConfirmAsked: (items) => (pasteConfirm.make() as PasteConfirmDialog).ask(items)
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
    }

    ChatPageHeader {
        id: bar
        anchors.top: parent.top
        width: parent.width
        chatHeader: controller.header
        botViews: controller.botViews
        peerTyping: controller.messageArea.peerTyping
        chatId: controller.chatId
        chatTitle: page.title
        simple: page.simple
        onBackAsked: controller.back()
        onSearchAsked: page.openSearch()
        onTimerAsked: page.askTimer()
        onRenameAsked: (renameDialog.make() as RenameContactDialog).ask(controller.header.renameCurrent,
                                                                         controller.header.hasCustomName)
        onMenuAsked: (chatMenu.make() as ChatMenuPopup).open()
        onQuickThemeAsked: (quickThemeSheet.make() as QuickThemeSheet).open()
    }

    function openSearch() {
        controller.search.open()
        Later.call(page, () => (searchBar.make() as ChatSearchBar).focusField())
    }
    function askTimer() { (timerSheet.make() as TimerSheet).ask(controller.header.timer) }
    // Shown, the chat's keys go to its composer; where the composer takes none (a bar stands
    // in its place), to the page, so that Escape still leads back.
    function takeFocus() {
        if (!page.visible) return
        if (composer.enabled) composer.focusField()
        if (!composer.hasFocusNow() && page.Window.activeFocusItem !== page) page.forceActiveFocus()
    }
    onVisibleChanged: if (visible) Later.call(page, () => page.takeFocus())
    // The focus fell out of what held it (a menu over the page closed, a row went) onto the
    // page or what holds it: the composer takes it back, so keys never go nowhere.
    function focusLost() {
        const f = page.Window.activeFocusItem
        if (!f) return true
        for (let up = page.parent; up; up = up.parent) if (up === f) return true
        return false
    }
    Connections {
        target: page.Window.window
        function onActiveFocusItemChanged() {
            if (page.visible && page.focusLost()) Later.call(page, () => { if (page.focusLost()) page.takeFocus() })
        }
    }
    Component.onCompleted: if (visible) Later.call(page, () => page.takeFocus())
    // An edit or a reply started from a menu, a swipe or the selection: the next keys write it.
    Connections {
        target: controller.composer
        function onEditingChanged() {
            if (!controller.composer.editing.id) return
            composer.focusField()
            // Once the message's text is in the composer, the keys write after it.
            Later.call(page, () => composer.focusAtEnd())
        }
        function onReplyToChanged() { if (controller.composer.replyTo.id) composer.focusField() }
    }
    // Escape closes what is open here first (a selection, an edit, a reply, the search), then
    // leaves the chat.
    Keys.onEscapePressed: (event) => {
        if (event.isAutoRepeat) return
        if (!controller.cancelSomething()) controller.back()
    }
    function closeSearch() {
        controller.search.close()
        composer.focusField()
    }
    Shortcut {
        sequences: ShortcutKeys.find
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
        composer.pasteText()
    }

    // The in-chat search takes the header's place while open.
    LazySlot {
        id: searchBar
        anchors.fill: bar
        z: 2
        wanted: controller.search.searching
        component: Component {
            ChatSearchBar {
                chatSearch: controller.search
                onCloseAsked: page.closeSearch()
            }
        }
    }

    // While messages are selected the header shows their count and actions.
    LazySlot {
        anchors.fill: bar
        z: 3
        wanted: controller.selection.selecting
        component: Component {
            SelectionBar {
                messageSelection: controller.selection
                simple: page.simple
                onDeleteAsked: page.askDelete(true)
                onMoreAsked: {
                    snack.close()
                    const single = controller.selection.takeSingle()
                    if (single.length > 0) page.openMenu(single, null, false)
                    else (saveSheet.make() as SaveToSavedSheet).open()
                }
            }
        }
    }

    // The chat's own wallpaper, else the one of all chats, behind the messages and the composer.
    function wallpaperOf(all, own, chatId) { return own[chatId] || all }
    ChatWallpaper {
        id: wallpaper
        objectName: "chat-page-wallpaper"
        readonly property var choice: AppWide.appearance
                                      ? page.wallpaperOf(AppWide.appearance.wallpaper, AppWide.appearance.chatWallpapers,
                                                         controller.chatId)
                                      : ({})
        anchors.top: bar.bottom
        anchors.bottom: parent.bottom
        width: parent.width
        wallpaperId: choice.id || "sci_astronomy"
        path: choice.path || ""
        blur: choice.blur || 0
        dim: choice.dim || 0
        accent: AppWide.appearance ? AppWide.appearance.accent : ""
        dark: Theme.dark
    }

    // While the connection is down (its own state decides when it shows).
    ChatBannersController { id: connection }
    Rectangle {
        id: offlineBanner
        objectName: "chat-offline-banner"
        anchors.top: bar.bottom
        width: parent.width
        visible: connection.offlineShown
        height: visible ? Math.max(40, offlineText.implicitHeight + 12) : 0
        color: Theme.scheme.errorContainer
        TintedIcon {
            id: offlineIcon
            anchors.left: parent.left
            anchors.leftMargin: 16
            anchors.verticalCenter: parent.verticalCenter
            size: 20
            name: "cloud_off"
            tint: Theme.scheme.onErrorContainer
        }
        Text {
            id: offlineText
            anchors.left: offlineIcon.right
            anchors.leftMargin: 12
            anchors.right: parent.right
            anchors.rightMargin: 16
            anchors.verticalCenter: parent.verticalCenter
            textFormat: Text.PlainText
            wrapMode: Text.WordWrap
            text: Texts.text(L10n, "offlineBanner")
            font: Theme.text.bodyMedium
            color: Theme.scheme.onErrorContainer
        }
    }
    // A group call heard in this group, with its join button.
    GroupCallBanner {
        id: callBanner
        anchors.top: offlineBanner.bottom
        width: parent.width
        call: AppState.groupCall
        chatId: controller.header.isGroup ? controller.chatId : ""
    }
    TeamLogBanner {
        id: teamLogBanner
        anchors.top: callBanner.bottom
        width: parent.width
        chatId: controller.chatId
        offered: !!page.args.showLog
        simple: page.simple
    }
    // Why the banner's join was refused, in the page's snack.
    Connections {
        target: AppState.groupCall
        enabled: page.visible
        function onRefused(key: string) {
            page.forwardOpenId = ""
            page.savedPath = ""
            snack.actionText = ""
            snack.objectName = "chat-snack"
            snack.text = Texts.text(L10n, key)
            snack.open()
            snackTimer.interval = 4000
            snackTimer.restart()
        }
    }

    ChatMessageList {
        id: messageList
        anchors.top: teamLogBanner.bottom
        anchors.bottom: composer.top
        width: parent.width
        color: "transparent"
        controller: controller
        groupState: groupState
        channelPosts: channelPosts
        deviceLines: deviceLines
        chatTitle: page.title
        simple: page.simple
        composerGap: page.composerGap
        onPressedAt: (at) => {
            const p = page.mapFromItem(null, at.x, at.y)
            page.menuAt = page.mapToGlobal(p.x, p.y)
        }
        onMenuAsked: (id, at, select) => page.openMenu(id, at, select)
        onDeviceAsked: (deviceId, unlink) => (deviceDialog.make() as OwnDeviceDialog).ask(deviceId, unlink)
        onCommentsAsked: (postId, text, fileName) => (commentsSheet.make() as CommentsSheet).show(
                             controller.chatId, postId, text, fileName, channelPosts.title)
    }

    ChatComposerBar {
        id: composer
        pointerRestsAt: blockedBar.pointerAt
        anchors.bottom: parent.bottom
        width: parent.width
        controller: controller
        chatTitle: page.title
        simple: page.simple
        preview: pasteConfirm.item as PasteConfirmDialog
        onTyped: (text, selectionStart, selectionEnd) => mentions.update(text, selectionStart, selectionEnd)
        onAttachAsked: (button) => (attachPickers.make() as ChatAttachPickers).openAt(button)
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
            composer.takeText(r.text, r.cursor)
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
    // Only a group can have topics.
    LazySlot {
        anchors.top: callBanner.bottom
        anchors.bottom: parent.bottom
        width: parent.width
        z: 4
        wanted: controller.header.isGroup
        component: Component {
            GroupTopicsList {
                objectName: "group-topics"
                chatId: controller.header.isGroup ? controller.chatId : ""
                visible: active
            }
        }
    }
    LazySlot {
        id: commentsSheet
        anchors.fill: parent
        component: Component { CommentsSheet {} }
    }

    // The group's state beyond the chat page's own: consent, read-only channel, left.
    GroupHeaderController {
        id: groupState
        chatId: controller.header.isGroup ? controller.chatId : ""
    }
    // In place of the composer: a left group says so; a moved one leads to its new chat; a
    // channel's reader gets the mute button.
    Loader {
        id: groupBar
        active: controller.header.isGroup && (groupState.left || groupState.readOnly
                                              || groupState.movedTo.length > 0)
        anchors.bottom: parent.bottom
        width: parent.width
        height: active && item ? Math.max((item as Item).implicitHeight, composer.height) : 0
        z: 3
        // The bars are files of their own that get what they show from here: an inline
        // component would reach into this page by its ids.
        source: groupState.left ? "ChatLeftGroupBar.qml"
                : groupState.movedTo.length > 0 ? "ChatMovedGroupBar.qml" : "ChatChannelMuteBar.qml"
        onLoaded: {
            const left = item as ChatLeftGroupBar
            if (left) {
                left.chatId = Qt.binding(() => controller.chatId)
                return
            }
            const moved = item as ChatMovedGroupBar
            if (moved) {
                moved.simple = Qt.binding(() => page.simple)
                moved.open.connect(() => groupState.openMoved())
                return
            }
            const mute = item as ChatChannelMuteBar
            mute.muted = Qt.binding(() => controller.header.muted)
            mute.simple = Qt.binding(() => page.simple)
            mute.toggle.connect(() => controller.header.toggleMute())
        }
    }

    // The left-group, blocked and reader bars keep their place while messages are selected.
    LazySlot {
        anchors.fill: composer
        z: 3
        wanted: controller.selection.selecting && !groupBar.active && !controller.header.peerBlocked
        component: Component {
            SelectionBottomBar {
                messageSelection: controller.selection
                simple: page.simple
            }
        }
    }

    // What is drawn over the page only when asked for (the menus, sheets, dialogs and
    // pickers) is made the first time it is, and kept.
    // The menu's two forms and the delete question.
    LazySlot {
        id: menuSheet
        anchors.fill: parent
        z: 20
        component: Component {
            MessageMenuSheet {
                info: page.menuData
                simple: page.simple
                onReacted: (emoji) => page.menuReacted(emoji)
                onChosen: (action) => page.menuChosen(action)
                onMoreReactionsAsked: page.moreReactions()
            }
        }
    }
    LazySlot {
        id: menuPopup
        anchors.fill: parent
        z: 20
        component: Component {
            MessageMenuPopup {
                info: page.menuData
                onReacted: (emoji) => page.menuReacted(emoji)
                onChosen: (action) => page.menuChosen(action)
                onMoreReactionsAsked: page.moreReactions()
            }
        }
    }
    // The chat menu: every entry of this chat's kind and state, in its order.
    LazySlot {
        id: chatMenu
        anchors.fill: parent
        z: 20
        component: Component {
            ChatMenuPopup {
                chatHeader: controller.header
                popupTop: bar.height - 8
                onAsked: (what) => {
                    if (what === "timer") page.askTimer()
                    else if (what === "delete") (deleteChatDialog.make() as DeleteChatDialog).open()
                    else if (what === "block" || what === "unblock") (blockConfirm.make() as BlockConfirm).run(controller.chatId, controller.header.titleName, what === "block")
                    else if (what === "report") SafetyState.safetyScreenServices.openReport({ chatId: controller.chatId, kind: controller.header.isGroup ? "group" : "chat" }, controller.header.titleName)
                    else if (what === "wallpaper") (wallpaperSheet.make() as ChatWallpaperSheet).open()
                    else if (what === "appearance") (quickThemeSheet.make() as QuickThemeSheet).open()
                }
            }
        }
    }
    LazySlot {
        id: wallpaperSheet
        anchors.fill: parent
        component: Component { ChatWallpaperSheet { chatId: controller.chatId } }
    }
    LazySlot {
        id: quickThemeSheet
        anchors.fill: parent
        component: Component { QuickThemeSheet { chatId: controller.chatId } }
    }
    LazySlot {
        id: deleteChatDialog
        anchors.fill: parent
        z: 21
        component: Component {
            DeleteChatDialog {
                chatTitle: page.title
                onConfirmed: controller.header.deleteChat()
            }
        }
    }
    LazySlot {
        id: deviceDialog
        anchors.fill: parent
        z: 21
        component: Component {
            OwnDeviceDialog {
                onAnswered: (deviceId, unlink) => unlink ? deviceLines.unlink(deviceId) : deviceLines.confirm(deviceId)
            }
        }
    }
    LazySlot {
        id: saveSheet
        anchors.fill: parent
        z: 20
        component: Component {
            SaveToSavedSheet { onSaveAsked: controller.selection.save() }
        }
    }
    LazySlot {
        id: deleteDialog
        anchors.fill: parent
        z: 21
        component: Component {
            DeleteMessageDialog {
                id: deleteQuestion
                onAnswered: (everyone) => {
                    if (deleteQuestion.selection) controller.selection.deleteAll(everyone)
                    else controller.deleteMessage(page.menuTarget, everyone)
                }
            }
        }
    }

    LazySlot {
        id: attachPickers
        anchors.fill: parent
        component: Component {
            ChatAttachPickers {
                controller: page.chatController
                simple: page.simple
            }
        }
    }

    LazySlot {
        id: forwardPicker
        anchors.fill: parent
        z: 30
        component: Component {
            ForwardPicker {
                controller: page.chatController
                simple: page.simple
                onPicked: (ids, targets) => controller.forward(ids, targets)
            }
        }
    }

    // The sheets that write a poll, a checklist or a contact card into this chat.
    LazySlot {
        id: pollSheet
        anchors.fill: parent
        component: Component { PollCreateSheet { controller: page.chatController } }
    }
    LazySlot {
        id: checklistSheet
        anchors.fill: parent
        component: Component { ChecklistCreateSheet { controller: page.chatController } }
    }
    LazySlot {
        id: contactSheet
        anchors.fill: parent
        component: Component {
            ContactShareSheet { controller: page.chatController; rtl: page.LayoutMirroring.enabled }
        }
    }
    Connections {
        target: controller
        function onRichSheetAsked(kind) {
            if (kind === "poll") (pollSheet.make() as PollCreateSheet).show()
            else if (kind === "checklist") (checklistSheet.make() as ChecklistCreateSheet).show()
            else if (kind === "contact") (contactSheet.make() as ContactShareSheet).show()
            else if (kind === "meeting") (meetingSheet.make() as MeetingScheduleSheet).showNew(page.chatController.chatId)
        }
    }
    // Schedules a meeting here (a card's change opens the sheet from the card).
    LazySlot {
        id: meetingSheet
        anchors.fill: parent
        component: Component { MeetingScheduleSheet {} }
    }
    // Sends a point or starts a live location, from the attach sheet.
    LazySlot {
        id: locationSheet
        anchors.fill: parent
        component: Component { LocationSheet { flow: page.chatController.location; simple: page.simple } }
    }
    Connections {
        target: controller
        function onLocationSheetAsked() { (locationSheet.make() as LocationSheet).show() }
    }

    LazySlot {
        id: timerSheet
        anchors.fill: parent
        component: Component {
            TimerSheet {
                simple: page.simple
                onChosen: (v) => controller.header.changeTimer(v)
            }
        }
    }

    LazySlot {
        id: blockConfirm
        anchors.fill: parent
        component: Component { BlockConfirm {} }
    }

    // In place of the composer of a blocked one-to-one chat.
    BlockedChatBar {
        id: blockedBar
        visible: controller.header.peerBlocked
        anchors.bottom: parent.bottom
        width: parent.width
        height: Math.max(implicitHeight, composer.height)
        z: 3
        userId: controller.chatId
        name: controller.header.titleName
        MouseArea { anchors.fill: parent; z: -1 }
    }

    LazySlot {
        id: renameDialog
        anchors.fill: parent
        z: 22
        component: Component {
            RenameContactDialog {
                simple: page.simple
                onRenamed: (name) => controller.header.rename(name)
            }
        }
    }

    // The contact page's search button: this chat opens its search after its first frame.
    // Asked once the page knows its chat, which a page made ahead learns long after it was made.
    Item {
        id: searchAsk
        property bool asked: false
        function ask() {
            if (searchAsk.asked || controller.chatId.length === 0) return
            searchAsk.asked = true
            // A page closed before then takes the call with it.
            Later.call(page, () => searchAsk.take())
        }
        function take() {
            if (controller && AppState.chatSearchRequest
                    && AppState.chatSearchRequest.take(controller.chatId)) controller.search.open()
        }
        Component.onCompleted: searchAsk.ask()
        Connections {
            target: controller
            function onChatIdChanged() { searchAsk.ask() }
        }
        // Asked while this page stands under the contact page that asks: the page stays as it
        // is when that one closes, so it takes the request now.
        Connections {
            target: AppState.chatSearchRequest
            enabled: searchAsk.asked
            function onRequested() { searchAsk.take() }
        }
    }

    LazySlot {
        id: emojiPicker
        anchors.fill: parent
        z: 22
        component: Component {
            EmojiPicker {
                simple: page.simple
                onPicked: (emoji) => controller.pickReaction(page.menuTarget, emoji)
            }
        }
    }

    // Before a send, a call or a forward reaches a person whose security code
    // changed, and about the messages already waiting for them.
    LazySlot {
        id: sendTrustDialog
        anchors.fill: parent
        z: 22
        component: Component {
            BrokenTrustDialog { onAnswered: (choice) => controller.answerSendTrust(choice) }
        }
    }

    LazySlot {
        id: pasteConfirm
        anchors.fill: parent
        component: Component {
            PasteConfirmDialog {
                title: page.title
                composer: controller.composer
                onAccepted: (urls) => controller.composer.attachUrls(urls.map(u => Qt.resolvedUrl(u)))
            }
        }
    }

    // The viewers: made when the first viewing or video starts.
    LazySlot {
        id: viewOnceViewer
        anchors.fill: parent
        z: 11
        readonly property var session: controller.viewers.viewOnce
        wanted: !!viewOnceViewer.session && viewOnceViewer.session.phase.length > 0
        component: Component { ViewOnceViewer { session: controller.viewers.viewOnce } }
    }

    LazySlot {
        anchors.fill: parent
        z: 10
        wanted: controller.viewers.photoViewer !== null
        component: Component {
            PhotoViewer {
                album: controller.viewers.photoViewer
                onClosed: controller.viewers.closePhotoViewer()
            }
        }
    }

    LazySlot {
        id: videoPlayer
        anchors.fill: parent
        z: 10
        component: Component {
            VideoPlayer {
                controller: page.chatController
                onSaveAsked: controller.viewers.saveOpenedVideo()
            }
        }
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
