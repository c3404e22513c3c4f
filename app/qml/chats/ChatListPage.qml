pragma ComponentBehavior: Bound
import QtQuick
import Orlind.Base
import Orlind.Design
import Orlind.Controls
import Orlind.Chats

// The home screen: the chats, newest first with pinned ones on top, the
// archive row, the entry points to new chats and, in the demo, the test tools.
// The page paints its own background, so it takes the theme wherever it is hosted.
Rectangle {
    id: page
    color: Theme.tokens.scaffoldBackground
    property var args: ({})
    readonly property bool archive: !!(args && args.archive)
    readonly property bool simple: AppWide.settings ? AppWide.settings.simpleMode : false

    ChatListController {
        id: controller
        archive: page.archive
        simple: page.simple
        teamChatName: Texts.text(L10n, "teamChatName")
    }
    readonly property var rows: controller.model
    // The conversation's screen, compiled while the list is shown, and one page of it made
    // ahead: the chat opened next neither waits for the files nor for the page's objects.
    ScreenWarmup {
        url: AppWide.router.screenUrl("ChatPage")
        window: page.Window.window
        spare: true
    }
    // The letters of the conversation's rows, its header's title and its composer, drawn once
    // ahead, when someone comes to the window: the first chat opened finds them rasterized in its
    // fonts. The list's own rows are drawn first.
    GlyphWarmup {
        objectName: "chat-glyph-warmup"
        window: controller.loading ? null : page.Window.window
        fonts: [Texts.font(Theme.tokens.messageText, -1, false), Texts.font(Theme.tokens.messageText, -1, true),
                Theme.text.labelSmall, Theme.text.labelMedium, Texts.font(Theme.text.labelLarge, Font.DemiBold),
                Theme.text.bodySmall, Texts.font(Theme.text.bodySmall, Font.Bold),
                Theme.tokens.appBarTitle, Theme.text.bodyLarge]
    }

    // A text message's and a photo's bubble made once, unseen, and dropped as the conversation's
    // spare page is ready (someone has come to the window): each kind of part builds its property tables
    // at its first object, and the first chat opened finds them built rather than building them
    // inside its first frame. Not a file's: its first row brings some 17 MiB in that would stay
    // for a person who never sees one.
    Connections {
        objectName: "chat-row-warmup"
        target: ScreenSpares
        property bool warmed: false
        function onSpareReady() {
            if (warmed) return
            const row = rowWarmup.createObject(page)
            warmed = !!row
            if (row) row.destroy()
        }
    }
    Component {
        id: rowWarmup
        Item {
            visible: false
            width: 400
            SwipeToReply {
                width: 400
                height: 40
                VanishFade {
                    width: 400
                    height: 40
                    MessageBubble {
                        width: 400
                        availableWidth: 400
                        row: ({messageId: "", text: "", timeText: "", outgoing: true, status: "read"})
                    }
                    MessageBubble {
                        width: 400
                        availableWidth: 400
                        row: ({messageId: "", timeText: "", media: {width: 40, height: 30}})
                    }
                }
            }
        }
    }

    AppBar {
        id: bar
        objectName: "chat-list-app-bar"
        anchors.top: parent.top
        width: parent.width
        title: page.archive ? Texts.text(L10n, "archive") : ""
        leading: [
            IconButton {
                objectName: "archive-back"
                visible: page.archive
                icon.source: "image://icon/chats/icons/arrow_back?color=" + Theme.scheme.onSurface.toString().substring(1)
                onClicked: AppWide.router.go("/chats")
            }
        ]
        actions: [
            IconButton {
                objectName: "new-conference"
                visible: !page.archive
                icon.source: "image://icon/chats/icons/group?color=" + Theme.scheme.onSurface.toString().substring(1)
                onClicked: AppWide.router.go("/calls/conference")
            },
            IconButton {
                objectName: "new-bot"
                visible: !page.archive
                icon.source: "image://icon/chats/icons/smart_toy?color=" + Theme.scheme.onSurface.toString().substring(1)
                onClicked: page.askNewBot()
            },
            IconButton {
                id: demoButton
                objectName: "demo-menu"
                visible: !page.archive && !page.simple && controller.demo
                icon.source: "image://icon/chats/icons/science?color=" + Theme.scheme.onSurface.toString().substring(1)
                onClicked: (demoMenu.make() as PopupMenu).popup(demoButton, 0, demoButton.height)
            }
        ]
        OrlindWordmark {
            visible: !page.archive
            textColor: Theme.tokens.appBarForeground
            anchors.left: parent.left
            anchors.leftMargin: 16
            anchors.verticalCenter: parent.verticalCenter
        }
    }

    // The test tools act on the open chat, else the newest one. Made at the first opening.
    LazySlot {
        id: demoMenu
        component: Component {
            PopupMenu {
                parent: page
                objectName: "demo-menu-popup"
                MenuEntry {
                    objectName: controller.connected ? "demo-offline" : "demo-online"
                    text: Texts.text(L10n, controller.connected ? "demoOffline" : "demoOnline")
                    onTriggered: Later.call(page, () => controller.demoToggleConnection())
                }
                MenuEntry {
                    objectName: "demo-incoming"
                    visible: controller.currentPeer.length > 0
                    height: visible ? implicitHeight : 0
                    text: Texts.text(L10n, "demoIncoming")
                    onTriggered: Later.call(page, () => controller.demoIncoming(Texts.text(L10n, "demoIncomingText")))
                }
                MenuEntry {
                    objectName: "demo-typing"
                    text: Texts.text(L10n, "demoTyping")
                    onTriggered: Later.call(page, () => controller.demoTypeAndReply(Texts.text(L10n, "demoIncomingText")))
                }
                MenuEntry {
                    objectName: "demo-identity"
                    text: Texts.text(L10n, "demoIdentity")
                    onTriggered: Later.call(page, () => controller.demoNewPhone())
                }
                MenuEntry {
                    objectName: "demo-new-device"
                    text: Texts.text(L10n, "demoNewDevice")
                    onTriggered: Later.call(page, () => controller.demoNewDevice())
                }
            }
        }
    }

    ChatListBanners {
        id: banners
        anchors.top: bar.bottom
        width: parent.width
    }

    AppTextField {
        id: searchField
        objectName: "chat-search"
        anchors.top: banners.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.margins: 8
        placeholderText: Texts.text(L10n, "searchHint")
        rightPadding: searchClear.visible ? searchClear.width + 8 : Theme.tokens.textFieldPaddingH
        IconButton {
            id: searchClear
            objectName: "chat-search-clear"
            visible: searchField.text.length > 0
            anchors.right: parent.right
            anchors.rightMargin: 4
            anchors.verticalCenter: parent.verticalCenter
            icon.source: "image://icon/chats/icons/close?color=" + Theme.scheme.onSurfaceVariant.toString().substring(1)
            Accessible.name: Texts.text(L10n, "cancel")
            AppToolTip { visible: searchClear.hovered; text: Texts.text(L10n, "cancel") }
            // The query goes; the keys stay in the field for the next one.
            onClicked: {
                searchField.clear()
                searchField.forceActiveFocus(Qt.OtherFocusReason)
            }
        }
        // Return opens what the search found first; Down goes to the results, else the list.
        Keys.onReturnPressed: page.openFirstFound()
        Keys.onEnterPressed: page.openFirstFound()
        Keys.onDownPressed: page.leaveSearchField()
    }
    function openFirstFound() {
        const results = searchResults.item as SearchResults
        if (page.searching && results) results.openFirst()
    }
    function leaveSearchField() {
        const results = searchResults.item as SearchResults
        if (page.searching) {
            if (results) results.focusFirst()
        } else if (list.visible && list.count > 0) {
            list.forceActiveFocus(Qt.TabFocusReason)
        }
    }
    // Back from a chat, the keys go on where they were: in the list at the chat's row, or in
    // the search that found it.
    function takeFocusBack() {
        if (!page.visible) return
        if (page.searching) searchField.forceActiveFocus(Qt.OtherFocusReason)
        else if (list.visible && list.count > 0) list.forceActiveFocus(Qt.OtherFocusReason)
    }
    Connections {
        target: AppWide.router
        function onLocationChanged() {
            if (AppWide.router.location === (page.archive ? "/chats/archive" : "/chats"))
                Later.call(page, () => page.takeFocusBack())
        }
    }

    ChatFolderTabs {
        id: folderTabs
        anchors.top: searchField.bottom
        width: parent.width
        // While a query is typed, even of blanks, the search covers every chat: no tabs.
        visible: !page.archive && !controller.empty && !page.simple && searchField.text.length === 0
        height: visible ? implicitHeight : 0
        tabs: controller.tabs
    }

    ProfileNudge {
        id: profileNudge
        anchors.top: folderTabs.bottom
        width: parent.width
        wanted: !page.archive && searchField.text.length === 0
    }

    Item {
        id: body
        anchors.top: profileNudge.bottom
        anchors.bottom: parent.bottom
        width: parent.width

        LoadingIndicator {
            anchors.centerIn: parent
            visible: controller.loading
        }

        Column {  // the first load failed
            anchors.centerIn: parent
            visible: controller.failed
            spacing: 12
            Text {
                id: failedText
                objectName: "chat-list-failed"
                Accessible.role: Accessible.StaticText
                Accessible.name: failedText.text
                anchors.horizontalCenter: parent.horizontalCenter
                width: Math.min(implicitWidth, body.width - 48)
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.WordWrap
                text: Texts.text(L10n, controller.noAccount ? "messagesNoAccount" : "messagesLoadFailed")
                font: Theme.text.bodyLarge
                color: Theme.scheme.onSurface
            }
            OutlinedButton {
                objectName: "chat-list-retry"
                anchors.horizontalCenter: parent.horizontalCenter
                text: Texts.text(L10n, "retry")
                onClicked: controller.retry()
            }
        }

        Column {  // no chats at all
            objectName: "chat-list-empty"
            anchors.centerIn: parent
            width: Math.min(parent.width - 48, 420)
            visible: controller.empty && !page.archive
            spacing: 8
            Text {
                id: noChatsTitle
                Accessible.role: Accessible.StaticText
                Accessible.name: noChatsTitle.text
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                text: Texts.text(L10n, "noChatsTitle")
                font: Theme.text.titleLarge
                color: Theme.scheme.onSurface
                wrapMode: Text.WordWrap
            }
            Text {
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                text: Texts.text(L10n, "noChatsHint")
                font: Theme.text.bodyMedium
                color: Theme.scheme.onSurfaceVariant
                wrapMode: Text.WordWrap
            }
            Item { width: 1; height: 16 }
            FilledButton {
                objectName: "start-chat"
                anchors.horizontalCenter: parent.horizontalCenter
                text: Texts.text(L10n, "startChat")
                onClicked: AppWide.router.go("/chats/new")
            }
        }

        // A tab with no chat in it says so, and a folder's offers its editor.
        Flickable {
            objectName: "folder-empty"
            anchors.fill: parent
            visible: controller.emptyFolderKey.length > 0 && !page.searching
            contentHeight: Math.max(height, folderEmpty.implicitHeight + 48)
            Column {
                id: folderEmpty
                anchors.centerIn: parent
                width: Math.min(parent.width - 48, 420)
                spacing: 12
                Image {
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: 48; height: 48; sourceSize.width: 48; sourceSize.height: 48
                    source: "image://icon/chats/icons/folder_open?color=" + Theme.scheme.onSurfaceVariant.toString().substring(1)
                }
                Text {
                    id: folderEmptyText
                    objectName: "folder-empty-text"
                    textFormat: Text.PlainText
                    Accessible.role: Accessible.StaticText
                    Accessible.name: folderEmptyText.text
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.WordWrap
                    text: controller.emptyFolderKey.length > 0 ? Texts.text(L10n, controller.emptyFolderKey) : ""
                    font: Theme.text.titleMedium
                    color: Theme.scheme.onSurface
                }
                Item { width: 1; height: 4; visible: folderEmptyEdit.visible }
                OutlinedButton {
                    id: folderEmptyEdit
                    objectName: "folder-empty-edit"
                    anchors.horizontalCenter: parent.horizontalCenter
                    visible: controller.emptyFolderId.length > 0
                    text: Texts.text(L10n, "folderEdit")
                    onClicked: folderTabs.editFolder(controller.emptyFolderId)
                }
            }
        }

        Text {
            anchors.centerIn: parent
            visible: page.archive && page.rows && page.rows.count === 0 && !controller.loading
            text: Texts.text(L10n, "archiveEmpty")
            font: Theme.text.bodyLarge
            color: Theme.scheme.onSurfaceVariant
        }

        ListView {
            id: list
            objectName: "chat-list"
            anchors.fill: parent
            visible: !controller.loading && !controller.failed && !(controller.empty && !page.archive)
                     && !page.searching && controller.emptyFolderKey.length === 0
            clip: true
            model: page.rows
            // One stop of Tab: the arrows move between the rows, Return or Space opens one.
            activeFocusOnTab: true
            // Reached with no row of its own holding the focus, the list hands it to its
            // current row, the first at the start.
            onActiveFocusChanged: {
                if (!activeFocus || list.Window.activeFocusItem !== list || list.count === 0) return
                if (list.currentIndex < 0) list.currentIndex = 0
                if (list.currentItem) list.currentItem.forceActiveFocus(Qt.TabFocusReason)
            }
            property bool userScrolled: false
            onMovementStarted: userScrolled = true
            // From their own files: the list makes its header and footer in a context of
            // their own, where a bound inline component cannot be instantiated.
            header: Qt.createComponent("ChatListHeader.qml", Component.PreferSynchronous, list)
            footer: Qt.createComponent("ChatListFooter.qml", Component.PreferSynchronous, list)
            // Only tab "all" shows the rows above the chats.
            Binding { target: list.headerItem; property: "archive"; value: !controller.headerShown }
            Binding { target: list.headerItem; property: "simple"; value: page.simple }
            Binding { target: list.headerItem; property: "rows"; value: page.rows }
            Binding { target: list.headerItem; property: "holdTop"; value: !list.userScrolled }
            delegate: FocusScope {
                id: rowItem
                required property var model
                required property int index
                // The list's focus rests on its current row.
                focus: ListView.isCurrentItem
                // Up from the first row reaches the rows above the chats.
                Keys.onUpPressed: (event) => {
                    const above = list.headerItem as ChatListHeader
                    event.accepted = rowItem.index === 0 && !!above && above.focusLast()
                }
                // A chat archived by a swipe leaves the list at once.
                readonly property bool hiddenNow: chatActions.actions.hidden.indexOf(rowItem.model?.chatId) >= 0
                // Shown again while still here: the swipe's archive did not go through.
                onHiddenNowChanged: if (!hiddenNow && swipeRow.archiving) swipeRow.restore()
                width: list.width
                height: hiddenNow ? 0 : (page.simple ? tile.height : swipeRow.height)
                visible: !hiddenNow
                // Its empty texts stop the list's every move from walking the row.
                Component.onCompleted: RowTexts.settle(rowItem)
                ChatTile {
                    id: tile
                    parent: page.simple ? rowItem : swipeRow.holderItem
                    width: list.width
                    row: rowItem.model
                    simple: page.simple
                    // The list's current row holds the list's focus; a row never takes Tab itself.
                    focus: true
                    focusPolicy: Qt.ClickFocus
                    onOpened: {
                        list.currentIndex = rowItem.index
                        controller.open(rowItem.model.chatId)
                    }
                    onMenuAsked: (at) => chatActions.show(rowItem.model.chatId, at, true)
                    onPressAndHold: chatActions.show(rowItem.model.chatId, Qt.point(0, 0), false)
                }
                ChatSwipeRow {
                    id: swipeRow
                    visible: !page.simple
                    width: list.width
                    chatId: rowItem.model?.chatId ?? ""
                    pinned: !!rowItem.model?.pinned
                    muted: !!rowItem.model?.muted
                    archived: page.archive
                    onPinAsked: chatActions.actions.togglePin(swipeRow.chatId)
                    onMuteAsked: chatActions.actions.toggleMute(swipeRow.chatId)
                    onArchiveAsked: chatActions.actions.swipeArchive(swipeRow.chatId)
                }
            }
        }

        // While a query is typed, its results stand in place of the list, next in the order
        // of Tab after the search field. They are made at the first query and kept.
        LazySlot {
            id: searchResults
            anchors.fill: parent
            wanted: page.searching
            visible: page.searching
            component: Component {
                SearchResults {
                    query: searchField.text
                    onLeftAtTop: searchField.forceActiveFocus(Qt.TabFocusReason)
                }
            }
        }

        // Simple mode's labelled button for a new bot, above the new chat button.
        FloatingActionButton {
            objectName: "new-bot-big"
            visible: page.simple && !page.archive && !controller.empty && !controller.loading && !page.searching
            anchors.right: parent.right
            anchors.bottom: newChatButton.top
            anchors.rightMargin: 16
            anchors.bottomMargin: 12
            text: Texts.text(L10n, "newBot")
            icon.source: "image://icon/chats/icons/smart_toy?color=" + Theme.tokens.fabForeground.toString().substring(1)
            onClicked: page.askNewBot()
        }
        FloatingActionButton {
            id: newChatButton
            objectName: "new-chat"
            visible: !page.archive && !controller.empty && !controller.loading && !page.searching
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            anchors.margins: 16
            // Labelled in simple mode.
            text: page.simple ? Texts.text(L10n, "newChat") : ""
            Accessible.name: Texts.text(L10n, "newChat")
            icon.source: "image://icon/chats/icons/edit?color=" + Theme.tokens.fabForeground.toString().substring(1)
            onClicked: AppWide.router.go("/chats/new")
        }
    }

    // The sheet is made when it is first asked for, and kept.
    function askNewBot() { (newBotSheet.make() as NewBotSheet).ask() }
    LazySlot {
        id: newBotSheet
        component: Component { NewBotSheet {} }
    }

    ChatActionsMenu {
        id: chatActions
        simple: page.simple
    }

    // While a query is typed, its results stand in place of the list.
    readonly property bool searching: searchField.text.trim().length > 0
}
