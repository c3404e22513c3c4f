pragma ComponentBehavior: Bound
import QtQuick
import Orlind.Base
import Orlind.Design
import Orlind.Controls
import Orlind.Chats
import Orlind.Groups
import Orlind.Safety
import Orlind.Profile
import Orlind.App

// The conversation's message area: the group and safety banners, the pinned
// bar, the list that pages 50 at a time from the newest end (the typing
// indicator first), each row's bubble, reactions, selection box and menu
// gestures, the drop zone for files and the button back to the newest.
Rectangle {
    id: messageList
    objectName: "chat-background"
    required property ChatPageController controller
    // The group's state, a channel's post form and the own-device lines the rows show.
    required property GroupHeaderController groupState
    required property ChannelPostsController channelPosts
    required property OwnDeviceLines deviceLines
    required property string chatTitle
    required property bool simple
    // Space between the newest message and the composer.
    required property real composerGap
    // A press on a message (where a reaction burst plays), its menu, an own-device
    // line's question and a channel post's comments.
    signal pressedAt(point at)
    signal menuAsked(string id, var at, bool select)
    signal deviceAsked(int deviceId, bool unlink)
    signal commentsAsked(string postId, string text, string fileName)

    readonly property bool motion: !!AppWide.motionEnabled && AppWide.motionEnabled.on
    // A row coming into or leaving the list while motion is on.
    readonly property int rowMotion: 260

    // Only a message that arrives or is sent while the chat is open comes in, and only one
    // deleted meanwhile goes out: the rows of a page the list loads stand at once. Each way is
    // an animation made for that row alone. A message row fades, grows and scales in from the
    // bottom corner on its side; a notice or call line fades. A row on its way out keeps what
    // it shows and takes no input.
    function rowIdOf(row) { return row.objectName.substring(8) }  // "message-" + id
    function rowArrived(row) {
        if (!messageList.controller.messageArea.takeArrival(rowIdOf(row)) || !messageList.motion)
            return
        const plain = !row.model.system && !row.isCall
        if (plain)
            row.transformOrigin = !!row.model.outgoing !== LayoutMirroring.enabled ? Item.BottomRight : Item.BottomLeft
        rowIn.createObject(row, { row: row, plain: plain })
    }
    function rowLeaving(row) {
        if (!messageList.controller.messageArea.takeLeaving(rowIdOf(row)) || !messageList.motion)
            return
        const m = row.model
        const plain = !row.isCall && !(m && m.system)
        if (plain && m)
            row.transformOrigin = !!m.outgoing !== LayoutMirroring.enabled ? Item.BottomRight : Item.BottomLeft
        row.ListView.delayRemove = true
        row.enabled = false
        rowOut.createObject(row, { row: row, plain: plain })
    }
    Component {
        id: rowIn
        ParallelAnimation {
            id: comeIn
            required property Item row
            required property bool plain
            running: true
            onFinished: {
                comeIn.row.opacity = 1
                comeIn.row.scale = 1
                comeIn.row.grow = 1
                comeIn.row.clip = false
                comeIn.destroy()
            }
            NumberAnimation { target: comeIn.row; property: "opacity"; from: 0; to: 1; duration: messageList.rowMotion }
            NumberAnimation {
                target: comeIn.row; property: "scale"; from: comeIn.plain ? 0.8 : 1; to: 1
                duration: messageList.rowMotion; easing.type: Easing.OutCubic
            }
            SequentialAnimation {
                PropertyAction { target: comeIn.row; property: "clip"; value: comeIn.plain }
                NumberAnimation {
                    target: comeIn.row; property: "grow"; from: comeIn.plain ? 0 : 1; to: 1
                    duration: messageList.rowMotion; easing.type: Easing.OutCubic
                }
            }
        }
    }
    Component {
        id: rowOut
        ParallelAnimation {
            id: goOut
            required property Item row
            required property bool plain
            running: true
            onFinished: {
                goOut.row.ListView.delayRemove = false
                // Whole again for the message the list gives the row next.
                goOut.row.opacity = 1
                goOut.row.scale = 1
                goOut.row.enabled = true
                goOut.destroy()
            }
            NumberAnimation { target: goOut.row; property: "opacity"; to: 0; duration: messageList.rowMotion }
            NumberAnimation {
                target: goOut.row; property: "scale"; to: goOut.plain ? 0.8 : 1
                duration: messageList.rowMotion; easing.type: Easing.InCubic
            }
        }
    }
    // A group's incoming messages stand beside their sender's avatar; a channel's posts do not.
    readonly property bool avatars: controller.header.isGroup && !channelPosts.channel
    readonly property real avatarRadius: simple ? 18 : 14
    // The check box before each row while messages are being selected.
    readonly property real selectBoxSize: simple ? 28 : 22

    // Where a message's bubble stands on the screen (a global rectangle), or null while its
    // row is not made; a voice note shown through its text twin's row is found there.
    function bubbleRect(id) {
        const rows = list.contentItem.children
        for (let i = 0; i < rows.length; ++i) {
            const row = rows[i]
            const m = row.model
            if (!m || m.messageId !== id || !row.visible || row.height <= 0 || !row.vanishBoundary)
                continue
            const b = row.vanishBoundary
            const g = b.mapToGlobal(0, 0)
            return Qt.rect(g.x, g.y, b.width, b.height)
        }
        return null
    }
    function kindWord(kind) {
        return kind === 0 ? ChatTexts.kindWord(L10n, "kindPhoto") : kind === 1 ? ChatTexts.kindWord(L10n, "kindVideo")
             : kind === 2 ? ChatTexts.kindWord(L10n, "kindVoice") : ChatTexts.kindWord(L10n, "kindFile")
    }
    Connections {
        target: messageList.controller
        function onScrollRequested(row, alignment, duration) {
            if (row < 0)
                return
            scrollTo.row = row
            scrollTo.mode = alignment >= 0.5 ? ListView.Center : ListView.Beginning
            scrollTo.restart()
        }
        function onScrollToNewestRequested() { messageList.scrollToNewest() }
    }
    // To the newest end, over 250 ms while motion is on; the end is placed exactly once there.
    function scrollToNewest() {
        toNewest.stop()
        const from = list.contentY
        list.positionViewAtBeginning()
        if (!messageList.motion || list.contentY === from)
            return
        toNewest.to = list.contentY
        list.contentY = from
        toNewest.start()
    }
    NumberAnimation {
        id: toNewest
        target: list
        property: "contentY"
        duration: 250
        easing.type: Easing.OutCubic
        onFinished: list.positionViewAtBeginning()
    }
    // The background's own menu (a right click beside the messages): paste media, only while
    // the clipboard holds some and nothing is being recorded.
    function backgroundMenu(at) {
        // A click on a row is the row's own (its message menu).
        const inList = messageList.mapToItem(list.contentItem, at.x, at.y)
        if (list.visible && list.itemAt(inList.x, inList.y) !== null)
            return
        const composer = messageList.controller.composer
        if (composer.voice.recording || composer.videoNote.active || !composer.clipboardHasMedia())
            return
        (backgroundPopup.make() as PopupMenu).popup(messageList, at.x, at.y)
    }
    TapHandler {
        acceptedButtons: Qt.RightButton
        onTapped: (eventPoint) => messageList.backgroundMenu(eventPoint.position)
    }
    // Made at its first showing.
    LazySlot {
        id: backgroundPopup
        component: Component {
            PopupMenu {
                objectName: "chat-background-menu"
                MenuEntry {
                    id: pasteEntry
                    objectName: "chat-paste"
                    text: Texts.text(L10n, "scanPaste")
                    contentItem: Row {
                        spacing: 12
                        Image {
                            anchors.verticalCenter: parent.verticalCenter
                            width: 20
                            height: 20
                            sourceSize.width: 20; sourceSize.height: 20
                            source: "image://icon/devices/icons/content_paste?color=" + Theme.scheme.onSurfaceVariant.toString().substring(1)
                        }
                        Text {
                            anchors.verticalCenter: parent.verticalCenter
                            text: pasteEntry.text
                            font: pasteEntry.font
                            color: Theme.scheme.onSurface
                            textFormat: Text.PlainText
                        }
                    }
                    onTriggered: messageList.controller.composer.pasteMedia()
                }
            }
        }
    }
    // A row asked for is placed once the list took in the change that asked for it.
    Timer {
        id: scrollTo
        property int row: -1
        property int mode: ListView.Beginning
        interval: 0
        onTriggered: list.positionViewAtIndex(row, mode)
    }
    color: Theme.tokens.scaffoldBackground
    clip: true

    // A channel that became a group asks whether to stay; a fresh banner per showing.
    // The banners come from their files with bound properties: a component of this
    // file would be bound to this file's scope, which a Loader cannot instantiate.
    Loader {
        id: consentBar
        z: 2
        width: parent.width
        anchors.top: forkBanner.visible ? forkBanner.bottom : parent.top
        active: messageList.controller.header.isGroup && messageList.groupState.pendingConsent
        Component.onCompleted: setSource("qrc:/Orlind/Groups/ConsentBanner.qml", {
            chatId: Qt.binding(() => messageList.controller.chatId),
            groupTitle: Qt.binding(() => messageList.groupState.name)
        })
    }

    // A one-to-one chat whose peer's security code changed since it was verified: the banner is
    // made only while it is (most chats never show it, and a hidden one cost each chat's opening).
    PeerTrustValue {
        id: peerTrust
        chatId: !messageList.controller.header.isGroup && !messageList.controller.header.saved
                ? messageList.controller.chatId : ""
    }
    Loader {
        id: safetyBanner
        z: 2
        width: parent.width
        active: peerTrust.broken
        readonly property bool shown: active && !!item
        Component.onCompleted: setSource("qrc:/Orlind/Safety/SafetyBrokenBanner.qml", {
            broken: Qt.binding(() => peerTrust.broken),
            chatId: Qt.binding(() => messageList.controller.chatId),
            name: Qt.binding(() => messageList.chatTitle),
            crowded: Qt.binding(() => Design.crowdedText(AppWide.settings ? AppWide.settings.textScale : 1.0,
                                                          messageList.width))
        })
    }

    ForkWarningBanner {
        id: forkBanner
        visible: messageList.controller.header.isGroup && messageList.controller.header.groupForked
        z: 2
        width: parent.width
    }

    PinnedMessageBar {
        id: pinnedBar
        visible: !!messageList.controller.header.pinned.id
        z: 2
        anchors.top: safetyBanner.shown ? safetyBanner.bottom : consentBar.active ? consentBar.bottom
                   : forkBanner.visible ? forkBanner.bottom : parent.top
        width: parent.width
        simple: messageList.simple
        canUnpin: messageList.controller.header.canPin
        previewText: messageList.controller.header.pinned.id ? messageList.controller.header.pinnedLine(messageList.kindWord(messageList.controller.header.pinned.kind)) : ""
        onOpenAsked: messageList.controller.messageArea.jumpTo(messageList.controller.header.pinned.id)
        onUnpinAsked: messageList.controller.pin("")
    }

    // Only for a read that takes a moment: a chat whose messages come at once flashes no
    // spinner in the frame before them.
    LoadingIndicator {
        id: firstLoad
        anchors.centerIn: parent
        readonly property bool waiting: messageList.controller.messageArea.loadingFirst && list.count === 0
        property bool slow: false
        visible: waiting && slow
        onWaitingChanged: {
            slow = false
            if (waiting) slowLoad.restart()
            else slowLoad.stop()
        }
        Component.onCompleted: if (waiting) slowLoad.start()
        Timer {
            id: slowLoad
            interval: 300
            onTriggered: firstLoad.slow = true
        }
    }
    // What stands in place of the messages is made only while it shows: a chat with messages
    // draws no illustration.
    RowPart {
        anchors.centerIn: parent
        active: messageList.controller.messageArea.loadFailed && list.count === 0
        component: Component {
            Column {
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
                    onClicked: messageList.controller.messageArea.loadFirst()
                }
            }
        }
    }
    RowPart {
        anchors.fill: parent
        fill: true
        active: !messageList.controller.messageArea.loadingFirst && !messageList.controller.messageArea.loadFailed
                && list.count === 0
        component: Component {
            Flickable {
                contentHeight: Math.max(height, emptyState.height + 32)
                boundsBehavior: Flickable.StopAtBounds
                Column {
                    id: emptyState
                    y: (parent.height - height) / 2
                    anchors.horizontalCenter: parent.horizontalCenter
                    spacing: 16
                    ArtIllustration {
                        objectName: "chat-empty-art"
                        anchors.horizontalCenter: parent.horizontalCenter
                        name: "emotion_happy"
                        size: 140
                    }
                    ServiceChip {
                        objectName: "chat-empty"
                        anchors.horizontalCenter: parent.horizontalCenter
                        large: true
                        maxWidth: messageList.width - 32
                        text: Texts.text(L10n, messageList.controller.header.saved ? "savedMessagesHint" : "chatEmpty")
                    }
                }
            }
        }
    }

    ListView {
        id: list
        objectName: "messages"
        anchors.top: pinnedBar.visible ? pinnedBar.bottom : safetyBanner.shown ? safetyBanner.bottom
                   : consentBar.active ? consentBar.bottom : forkBanner.visible ? forkBanner.bottom : parent.top
        anchors.bottom: parent.bottom
        anchors.horizontalCenter: parent.horizontalCenter
        width: Math.min(parent.width, 900)
        visible: count > 0 || messageList.controller.messageArea.peerTyping
        model: messageList.controller.messageArea.model
        verticalLayoutDirection: ListView.BottomToTop
        spacing: 2
        reuseItems: true
        cacheBuffer: warming ? 1600 : shown ? 400 : 0
        // The opening makes the rows in view alone: the chat's first frame waits for no row
        // beyond them, and the usual reach is made once that frame is out. The rows a scroll
        // takes are made ahead a moment later, from a buffer of four times the usual reach on
        // the older side, which are then given back to the pool of reused rows. Without them
        // the first views scrolled make each new row whole within its frame.
        property bool shown: false
        property bool warming: false
        property bool warmed: false
        onCountChanged: if (count > 0 && !warmed) { warmed = true; warmStart.start() }
        Connections {
            target: list.Window.window
            enabled: list.warmed && !list.shown
            function onFrameSwapped() { if (list.itemAtIndex(0)) list.shown = true }
        }
        Timer { id: warmStart; interval: 200; onTriggered: { list.shown = true; list.warming = true; warmEnd.start() } }
        Timer { id: warmEnd; interval: 300; onTriggered: list.warming = false }
        boundsBehavior: Flickable.StopAtBounds

        readonly property real offsetFromNewest: Math.max(0, (originY + contentHeight - height) - contentY)
        // Checked once the layout settled, so the first placement never
        // counts as a scroll to the oldest end.
        function checkEnds() {
            messageList.controller.messageArea.onScrolled(offsetFromNewest)
            // Near the oldest loaded message: fetch the next older page.
            if (messageList.controller.messageArea.hasOlder && count > 0 && contentHeight > height
                    && contentY - originY < 0.2 * contentHeight) {
                messageList.controller.messageArea.loadOlder()
            }
        }
        // Once per turn of the event loop, however many steps a scroll took.
        onContentYChanged: endsCheck.restart()
        Timer {
            id: endsCheck
            interval: 0
            onTriggered: list.checkEnds()
        }

        // The newest end: the typing indicator, and a gap that keeps the newest
        // bubble off the composer's edge. From its file: the list cannot
        // instantiate a component bound to this file's scope. The list holds the component
        // (its parent): the view keeps only a plain pointer, which the script engine's
        // collector would otherwise leave dangling.
        header: Qt.createComponent("MessageListHeader.qml", Component.PreferSynchronous, list)
        Binding { target: list.headerItem; property: "width"; value: list.width }
        Binding { target: list.headerItem; property: "peerTyping"; value: messageList.controller.messageArea.peerTyping }
        Binding { target: list.headerItem; property: "gap"; value: messageList.composerGap }
        Binding { target: list.headerItem; property: "botChat"; value: messageList.controller.header.bot }
        Binding { target: list.headerItem; property: "botOffline"; value: messageList.controller.botViews.offline }
        Binding { target: list.headerItem; property: "typingProgress"; value: messageList.controller.messageArea.typingProgress }
        Binding { target: list.headerItem; property: "simple"; value: messageList.simple }
        Binding {
            target: list.headerItem
            property: "motion"
            value: !!AppWide.motionEnabled && AppWide.motionEnabled.on
        }

        delegate: Column {
            id: entry
            required property var model
            required property int index
            width: list.width
            // a voice note shown through its voice-as-text twin's item takes no room
            // (its own flag, not whether it shows: the list makes rows before it shows them
            // and would take rows without height for a view that is never full)
            visible: !entry.model.voiceHalf && !pooled
            // A row given back to the list's pool keeps its message's words until it is used
            // again: hidden meanwhile, so that a message that went (a disappearing one) is
            // neither drawn nor read out to a screen reader from it.
            property bool pooled: false
            ListView.onPooled: pooled = true
            ListView.onReused: pooled = false
            // Below 1 only while the row comes in.
            property real grow: 1
            height: entry.model.voiceHalf ? 0 : implicitHeight * grow
            ListView.onAdd: messageList.rowArrived(entry)
            ListView.onRemove: messageList.rowLeaving(entry)
            spacing: 2
            topPadding: entry.model.firstOfRun ? (messageList.simple ? 10 : 6) : 0
            // Beside the bubble: the sender's avatar on the last message of a run, the avatar's
            // room on the others.
            readonly property real avatarRoom: messageList.avatars && !entry.model.outgoing && !entry.model.system
                                               ? 2 * messageList.avatarRadius + 6 : 0
            // The names of the row and its parts are kept in C++ (see row_name.h).
            RowName.row: entry.model
            RowName.prefix: "message-"
            readonly property bool isCall: !!entry.model.call && !!entry.model.call.titleKey
            // Where the bubble crumbles from when its message vanishes (see onVanishAsked): the
            // fade, whose one child is the bubble.
            property alias vanishBoundary: fade
            // Its empty texts stop the list's every move from walking the row.
            Component.onCompleted: RowTexts.settle(entry)
            // Set once the pointer first comes over the row: its hover button is made then.
            property bool hoverSeen: false
            HoverHandler {
                id: rowHover
                onHoveredChanged: if (hovered) entry.hoverSeen = true
            }

            // The parts only some rows have are made for those rows alone (the slots
            // are empty and hidden elsewhere). The day's chip, the unread divider and a call's
            // line are made in one part, for a row that has any of them.
            RowPart {
                active: (entry.model.dayHeader || "").length > 0 || !!entry.model.unreadDivider || entry.isCall
                width: parent.width
                height: item ? item.implicitHeight : 0
                fill: true
                component: Component {
                    Column {
                        spacing: entry.spacing
                        RowPart {
                            active: (entry.model.dayHeader || "").length > 0
                            anchors.horizontalCenter: parent.horizontalCenter
                            component: Component {
                                ServiceChip {
                                    objectName: "day-header"
                                    text: entry.model.dayHeader === "today" ? Texts.text(L10n, "today")
                                        : entry.model.dayHeader === "yesterday" ? Texts.text(L10n, "yesterday")
                                        : (entry.model.dayHeader || "")
                                }
                            }
                        }
                        RowPart {
                            active: !!entry.model.unreadDivider
                            width: parent.width
                            component: Component {
                                Rectangle {
                                    objectName: "unread-divider"
                                    width: parent.width
                                    height: 28
                                    color: Design.alpha(Theme.scheme.primary, 0.08)
                                    Text {
                                        anchors.centerIn: parent
                                        text: L10n.live.format("unreadMessages", [messageList.controller.messageArea.unreadAtOpen])
                                        textFormat: Text.PlainText
                                        color: Theme.scheme.primary
                                        font: Theme.text.labelMedium
                                    }
                                }
                            }
                        }
                        // A call stands as its call line; it calls back when this chat can place a call.
                        RowPart {
                            active: entry.isCall
                            anchors.horizontalCenter: parent.horizontalCenter
                            component: Component {
                                CallLineChip {
                                    objectName: "call-line-" + entry.model.messageId
                                    maxWidth: list.width
                                    record: entry.model.call || ({})
                                    simple: messageList.simple
                                    callBack: messageList.controller.header.canCall
                                    onCallBackAsked: messageList.controller.header.confirmCall(false)
                                }
                            }
                        }
                    }
                }
            }
            SwipeToReply {
                id: swipe
                visible: !entry.isCall
                width: parent.width - 16 - (selectRow.visible ? messageList.selectBoxSize + 8 : 0)
                x: 8 + (selectRow.visible ? messageList.selectBoxSize + 8 : 0)
                height: bubble.implicitHeight
                enabled: !messageList.simple && !messageList.controller.selection.selecting
                         && !!entry.model.swipeReply
                onReplyAsked: messageList.controller.composer.startReply(entry.model.messageId)
                // A disappearing or view-once bubble that goes crumbles into dust from
                // its boundary, or fades here when the dust cannot play.
                VanishFade {
                    id: fade
                    readonly property bool system: !!entry.model.system
                    width: bubble.implicitWidth
                    height: bubble.implicitHeight
                    // Centred, or at its side's edge (mirrored right to left); by x, as a row
                    // given another message would otherwise hold both edges' anchors a moment
                    // and keep the stretched width.
                    x: system ? (parent.width - width) / 2
                              : !!entry.model.outgoing !== LayoutMirroring.enabled
                                ? parent.width - width - (LayoutMirroring.enabled ? entry.avatarRoom : 0)
                              : LayoutMirroring.enabled ? 0 : entry.avatarRoom
                    running: messageList.controller.messageArea.anyFading
                             && messageList.controller.messageArea.fades(entry.model.messageId)
                    MessageBubble {
                        id: bubble
                        width: parent.width
                        row: entry.model
                        chatId: messageList.controller.chatId
                        peerName: messageList.chatTitle
                        // A channel's posts and a group's incoming messages name their sender
                        // on the first of each run.
                        senderLabel: (messageList.channelPosts.channel || (messageList.avatars && !entry.model.outgoing))
                                     && entry.model.senderShown ? entry.model.senderName || "" : ""
                        deviceName: entry.model.noticeKind === "deviceAdded" && !!entry.model.noticeOwn
                                    ? messageList.deviceLines.names.of(entry.model.noticeDeviceId || 0) : ""
                        deviceEarlier: entry.model.noticeKind === "deviceAdded" && !!entry.model.noticeOwn
                                       && messageList.deviceLines.earlier.indexOf(entry.model.noticeDeviceId || 0) >= 0
                        simple: messageList.simple
                        // Video notes and other moving parts stand still with animations off.
                        motion: messageList.motion
                        availableWidth: list.width - entry.avatarRoom
                        onRetryAsked: (id) => messageList.controller.retry(id)
                        onQuoteTapped: (id) => messageList.controller.messageArea.jumpTo(id)
                        onMediaTapped: (id) => messageList.controller.viewers.mediaTapped(id)
                        onTransferTapped: (id) => messageList.controller.transferTapped(id)
                        onSaveAsked: (id) => messageList.controller.viewers.saveMedia(id)
                        onViewOnceAsked: (id) => messageList.controller.viewers.openViewOnce(id)
                        onDownloadAsked: (id) => messageList.controller.download(id)
                        onVoteAsked: (id, option) => messageList.controller.rich.vote(id, option)
                        onPollCloseAsked: (id) => messageList.controller.rich.closePoll(id, Texts.text(L10n, "pollVoteHint"),
                                                                                       Texts.text(L10n, "pollClosed"))
                        onTickAsked: (id, index) => messageList.controller.rich.tick(id, index)
                        onContactMessageAsked: (id) => messageList.controller.rich.writeTo(id)
                        onContactCallAsked: (id) => {
                            const address = messageList.controller.rich.callAddress(id)
                            if (address.length > 0) Qt.openUrlExternally(address)
                        }
                        botPending: messageList.controller.botViews.pending
                        onBotButtonAsked: (m, b) => messageList.controller.botViews.press(m, b)
                        voice: messageList.controller.composer.voice
                        locationFlow: messageList.controller.location
                    }
                }
                RowPart {
                    active: entry.avatarRoom > 0 && !!entry.model.lastOfRun
                    x: LayoutMirroring.enabled ? parent.width - 2 * messageList.avatarRadius : 0
                    anchors.bottom: parent.bottom
                    component: Component {
                        GradientAvatar {
                            objectName: "sender-avatar-" + entry.model.messageId
                            radius: messageList.avatarRadius
                            name: entry.model.senderName || ""
                        }
                    }
                }
                // The message's menu, held down or at a right click's place; a double tap likes it.
                TapHandler {
                    id: rowTap
                    RowName.row: entry.model
                    RowName.prefix: "menu-press-"
                    enabled: !entry.model.system
                    acceptedButtons: Qt.LeftButton | Qt.RightButton
                    onLongPressed: if (!(rowTap.point.pressedButtons & Qt.RightButton)) messageList.menuAsked(entry.model.messageId, null, true)
                    onTapped: (eventPoint, button) => {
                        if (button !== Qt.RightButton) return
                        const p = eventPoint.position
                        const g = bubble.mapToGlobal(p.x, p.y)
                        messageList.menuAsked(entry.model.messageId, Qt.point(g.x, g.y), true)
                    }
                    onDoubleTapped: (eventPoint, button) => {
                        if (button === Qt.LeftButton && !messageList.simple && entry.model.quickReact)
                            messageList.controller.like(entry.model.messageId)
                    }
                }
            }
            // Under the bubble: an own device's line, the reaction chips and a channel post's footer,
            // made in one part for a row that has any of them.
            RowPart {
                id: below
                readonly property int device: entry.model.noticeKind === "deviceAdded" && !!entry.model.noticeOwn
                                              ? entry.model.noticeDeviceId || 0 : 0
                readonly property string deviceState: device !== 0 ? messageList.deviceLines.states.of(device) : ""
                // Without a new empty list for each message that has no reactions.
                readonly property bool reacted: {
                    const reactions = entry.model.reactions
                    return !!reactions && reactions.length > 0 && !(entry.model.rich && entry.model.rich.kind === "poll")
                }
                readonly property bool post: messageList.channelPosts.channel && !entry.model.system && !entry.model.deleted
                active: deviceState.length > 0 || reacted || post
                width: parent.width
                height: item ? item.implicitHeight : 0
                fill: true
                component: Component {
                    Column {
                        spacing: entry.spacing
                        RowPart {
                            id: deviceLine
                            active: below.deviceState.length > 0
                            width: parent.width - 32
                            x: 16
                            component: Component {
                                OwnDeviceLine {
                                    width: deviceLine.width
                                    deviceId: below.device
                                    state: below.deviceState
                                    busy: [...messageList.deviceLines.busy].indexOf(below.device) >= 0
                                    onConfirmAsked: (id) => messageList.deviceAsked(id, false)
                                    onUnlinkAsked: (id) => messageList.deviceAsked(id, true)
                                }
                            }
                        }
                        // The reaction chips under the bubble, on its side; a poll's votes travel as
                        // reactions and its card counts them already.
                        RowPart {
                            active: below.reacted
                            width: parent.width - 24
                            x: 12
                            component: Component {
                                Flow {
                                    width: parent.width
                                    spacing: 4
                                    layoutDirection: entry.model.outgoing ? Qt.RightToLeft : Qt.LeftToRight
                                    Repeater {
                                        model: entry.model.reactions || []
                                        // The person's own reaction just made here pops in, its art playing.
                                        PopIn {
                                            id: pop
                                            required property var modelData
                                            animate: !!modelData.mine && !!AppWide.motionEnabled && AppWide.motionEnabled.on
                                                     && messageList.controller.lastReactionId === entry.model.messageId
                                                     && messageList.controller.lastReactionEmoji === modelData.emoji
                                            Rectangle {
                                                id: chip
                                                objectName: "reaction-" + entry.model.messageId + "-" + pop.modelData.emoji
                                                height: messageList.simple ? 32 : 26
                                                width: chipRow.implicitWidth + 16
                                                radius: height / 2
                                                color: pop.modelData.mine ? Theme.chat.outgoingTop : Theme.chat.incomingBubble
                                                border.width: pop.modelData.mine ? 0 : 1
                                                border.color: Theme.scheme.outlineVariant
                                                Accessible.role: Accessible.Button
                                                Accessible.name: L10n.live.format("reactionLabel", [pop.modelData.emoji, pop.modelData.count])
                                                Row {
                                                    id: chipRow
                                                    anchors.centerIn: parent
                                                    spacing: 4
                                                    ArtEmoji {
                                                        anchors.verticalCenter: parent.verticalCenter
                                                        emoji: pop.modelData.emoji
                                                        size: messageList.simple ? 22 : 18
                                                        animate: pop.animate
                                                        hit: pop.animate
                                                    }
                                                    Text {
                                                        objectName: "count-" + pop.modelData.count
                                                        anchors.verticalCenter: parent.verticalCenter
                                                        visible: pop.modelData.count > 1
                                                        textFormat: Text.PlainText
                                                        text: String(pop.modelData.count)
                                                        font.bold: true
                                                        font.pixelSize: messageList.simple ? 16 : 13
                                                        color: pop.modelData.mine ? "white" : Theme.chat.onIncoming
                                                    }
                                                }
                                                MouseArea { anchors.fill: parent; onClicked: messageList.controller.reactionTapped(entry.model.messageId, pop.modelData.emoji) }
                                            }
                                        }
                                    }
                                }
                            }
                        }
                        // A channel's post: its reactions, views and comments.
                        RowPart {
                            active: below.post
                            width: Math.min(parent.width - 24, 440)
                            x: entry.model.outgoing ? parent.width - width - 12 : 12
                            component: Component {
                                PostFooter {
                                    width: parent.width
                                    chatId: messageList.controller.chatId
                                    postId: entry.model.messageId
                                    own: !!entry.model.outgoing
                                    title: messageList.channelPosts.title
                                    simple: messageList.simple
                                    onCommentsAsked: messageList.commentsAsked(entry.model.messageId, entry.model.text || "",
                                                                               entry.model.file && entry.model.file.name ? entry.model.file.name : "")
                                }
                            }
                        }
                    }
                }
            }
            // Beside the bubble while the pointer is over the row: opens the menu there. Made
            // once the pointer first comes over the row.
            RowPart {
                id: hoverRow
                width: parent.width
                height: 0
                z: 4
                active: entry.hoverSeen && !messageList.simple && !messageList.controller.selection.selecting
                        && !!entry.model.quickReact
                component: Component {
                    Rectangle {
                        id: reactButton
                        objectName: "hover-react-" + entry.model.messageId
                        visible: opacity > 0
                        // From nothing when made, then with the pointer, fading each way.
                        opacity: 0
                        Component.onCompleted: opacity = Qt.binding(() => rowHover.hovered ? 1 : 0)
                        Behavior on opacity { NumberAnimation { duration: 120 } }
                        width: 28
                        height: 28
                        radius: 14
                        y: swipe.y - hoverRow.y + (swipe.height - height) / 2
                        x: entry.model.outgoing ? swipe.x + swipe.width - bubble.implicitWidth - width - 6
                                               : swipe.x + entry.avatarRoom + bubble.implicitWidth + 6
                        color: Theme.chat.incomingBubble
                        border.width: 1
                        border.color: Theme.scheme.outlineVariant
                        TintedIcon {
                            anchors.centerIn: parent
                            size: 18
                            name: "add_reaction"
                            tint: Theme.scheme.onSurfaceVariant
                        }
                        AppToolTip { objectName: "hover-react-tip"; visible: reactHover.hovered; text: Texts.text(L10n, "reactionAdd") }
                        HoverHandler { id: reactHover }
                        MouseArea {
                            anchors.fill: parent
                            onClicked: {
                                const g = reactButton.mapToGlobal(reactButton.width / 2, reactButton.height / 2)
                                messageList.menuAsked(entry.model.messageId, Qt.point(g.x, g.y), true)
                            }
                        }
                    }
                }
            }
            // While selecting: a check box before the row, and the row as one tap target, made
            // for each row while messages are being selected.
            RowPart {
                id: selectRow
                active: messageList.controller.selection.selecting && !entry.model.system
                width: parent.width
                height: 0
                z: 5
                component: Component {
                    Item {
                        id: selectItem
                        // The ids come as a new script array at each read.
                        readonly property bool selected: messageList.controller.selection.ids.indexOf(entry.model.messageId) >= 0
                        objectName: "select-" + entry.model.messageId
                        y: swipe.y - selectRow.y
                        width: entry.width
                        height: swipe.height
                        Accessible.role: Accessible.Button
                        Accessible.checked: selected
                        Rectangle {
                            anchors.fill: parent
                            color: selectItem.selected ? Design.alpha(Theme.scheme.primary, 0.12) : "transparent"
                            TintedIcon {
                                objectName: (selectItem.selected ? "selected-" : "unselected-") + entry.model.messageId
                                x: 10
                                anchors.verticalCenter: parent.verticalCenter
                                size: messageList.selectBoxSize
                                name: selectItem.selected ? "check_circle" : "radio_unchecked"
                                tint: selectItem.selected ? Theme.scheme.primary : Theme.scheme.outline
                            }
                            MouseArea { anchors.fill: parent; onClicked: messageList.controller.selection.toggle(entry.model.messageId) }
                        }
                    }
                }
            }
        }
    }

    // A disappearing or view-once message that goes crumbles from its row's boundary, where
    // motion is on and its row is made; one handler for the list, not one in every row.
    Connections {
        target: messageList.controller
        function onVanishAsked(id) {
            if (!messageList.motion) return
            const rows = list.contentItem.children
            for (let i = 0; i < rows.length; ++i) {
                const row = rows[i]
                if (row.objectName === "message-" + id && row.vanishBoundary) {
                    if (Vanish.play(row.vanishBoundary)) messageList.controller.messageArea.vanishStarted(id)
                    return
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
            if (event.hasUrls) messageList.controller.composer.attachUrls(event.urls)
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

    // Every press anywhere in the area is kept as where a reaction burst plays;
    // the press itself goes on to what lies below.
    Item {
        anchors.fill: parent
        z: 100
        PointHandler {
            objectName: "message-area-press"
            acceptedButtons: Qt.AllButtons
            onActiveChanged: if (active) messageList.pressedAt(point.scenePosition)
        }
    }

    // Back to the newest messages, with the count that arrived meanwhile.
    IconButton {
        id: down
        objectName: "scroll-bottom"
        // scales in and out from its corner
        scale: messageList.controller.messageArea.atBottom ? 0 : 1
        visible: scale > 0
        Behavior on scale {
            enabled: messageList.motion
            NumberAnimation { duration: 250; easing.type: Easing.OutBack }
        }
        AppToolTip { visible: down.hovered; text: Texts.text(L10n, "scrollToBottom") }
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 16
        icon.source: "image://icon/chats/icons/arrow_down?color=" + Theme.scheme.onSurface.toString().substring(1)
        background: Rectangle { radius: width / 2; color: Theme.chat.incomingBubble }
        onClicked: messageList.controller.messageArea.scrolledToBottom()
        Badge {
            objectName: "new-below"
            visible: messageList.controller.messageArea.newBelow > 0
            anchors.right: parent.right
            anchors.top: parent.top
            anchors.margins: -4
            color: Theme.scheme.primary
            text: String(messageList.controller.messageArea.newBelow)
        }
    }
}
