pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Templates as T
import Orlind.Base
import Orlind.Design
import Orlind.Controls

// The strip of tabs above the chat list: the built-in tabs and the person's
// folders, each with its count of unread chats.
Item {
    id: strip
    objectName: "chat-folder-tabs"
    property var tabs: null
    implicitHeight: 40

    function keepVisible(i) {
        const item = view.itemAtIndex(i)
        if (!item) {
            view.positionViewAtIndex(i, ListView.Center)
            return
        }
        const most = Math.max(0, view.contentWidth - view.width)
        scroll.to = Math.max(0, Math.min(item.x + item.width / 2 - view.width / 2, most)) + view.originX
        scroll.restart()
    }
    // On the next turn of the event loop, once the tabs are drawn; the last tab asked wins.
    function keepVisibleLater(i) {
        keepTimer.index = i
        keepTimer.restart()
    }
    Timer {
        id: keepTimer
        property int index: 0
        interval: 0
        onTriggered: strip.keepVisible(index)
    }
    // The tab the menu was opened for.
    property string menuTabId: ""
    property string menuLabel: ""
    property var menuEntries: []
    // A long press opens the menu as a sheet; a right click, at the pointer.
    function openMenu(tabId, label, item, at) {
        menuTabId = tabId
        menuLabel = label
        menuEntries = strip.tabs.menuEntries(tabId)
        if (!at) {
            const tabSheet = sheet.make() as FolderTabSheet
            tabSheet.open()
            return
        }
        const p = item.mapToItem(T.Overlay.overlay, at.x, at.y)
        const tabMenu = menu.make() as PopupMenu
        tabMenu.popup(T.Overlay.overlay, p.x, p.y)
    }
    function editFolder(folderId) { (editor.make() as FolderEditorPage).openFolderEditor(folderId) }
    function run(entry) {
        const folderId = menuTabId.startsWith("f:") ? menuTabId.substring(2) : ""
        if (entry === "edit") editFolder(folderId)
        else if (entry === "delete") (confirm.make() as FolderDeleteDialog).ask(folderId, menuLabel)
        else if (entry === "new") editFolder("")
        else if (entry === "all") AppWide.router.go("/settings/folders")
    }

    // The menu, its sheet, the delete question and the editor are made at their first use,
    // and kept.
    LazySlot {
        id: menu
        component: Component {
            PopupMenu {
                parent: strip
                objectName: "folder-tab-menu"
                // Entries in their fixed order; those a built-in tab has not take no room.
                MenuEntry {
                    objectName: "folder-action-edit"
                    visible: strip.menuEntries.indexOf("edit") >= 0
                    height: visible ? 48 : 0
                    text: Texts.text(L10n, "folderEdit")
                    onTriggered: strip.run("edit")
                }
                MenuEntry {
                    objectName: "folder-action-delete"
                    visible: strip.menuEntries.indexOf("delete") >= 0
                    height: visible ? 48 : 0
                    text: Texts.text(L10n, "folderDelete")
                    onTriggered: strip.run("delete")
                }
                MenuEntry {
                    objectName: "folder-action-new"
                    height: 48
                    text: Texts.text(L10n, "folderNew")
                    onTriggered: strip.run("new")
                }
                MenuEntry {
                    objectName: "folder-action-all"
                    height: 48
                    text: Texts.text(L10n, "chatFoldersEdit")
                    onTriggered: strip.run("all")
                }
            }
        }
    }

    LazySlot {
        id: sheet
        component: Component {
            FolderTabSheet {
                label: strip.menuLabel
                entries: strip.menuEntries
                onChosen: (entry) => strip.run(entry)
            }
        }
    }

    LazySlot {
        id: confirm
        component: Component {
            FolderDeleteDialog {
                onConfirmed: (id) => strip.tabs.deleteFolder("f:" + id)
            }
        }
    }

    LazySlot {
        id: editor
        component: Component { FolderEditorPage {} }
    }

    NumberAnimation { id: scroll; target: view; property: "contentX"; duration: 200 }

    ListView {
        id: view
        anchors.fill: parent
        orientation: ListView.Horizontal
        clip: true
        model: strip.tabs
        delegate: T.AbstractButton {
            id: tab
            required property int index
            required property string tabId
            required property string labelKey
            required property string label
            required property bool selected
            required property int unread
            required property string badge
            readonly property string shownLabel: labelKey.length > 0 ? Texts.text(L10n, labelKey) : label
            objectName: "chat-tab-" + tabId
            height: view.height
            width: implicitContentWidth + leftPadding + rightPadding
            leftPadding: 14
            rightPadding: 14
            Accessible.role: Accessible.PageTab
            Accessible.name: unread >= 1 && L10n ? shownLabel + ", " + L10n.live.format("unreadCount", [unread]) : shownLabel
            Accessible.selected: selected
            onClicked: strip.tabs.select(tabId)
            onPressAndHold: strip.openMenu(tabId, shownLabel, tab, null)
            TapHandler {
                acceptedButtons: Qt.RightButton
                onTapped: (point) => strip.openMenu(tab.tabId, tab.shownLabel, tab, point.position)
            }
            // A tab that becomes selected is scrolled to the middle once drawn.
            onSelectedChanged: if (selected) strip.keepVisibleLater(index)
            Component.onCompleted: if (selected) strip.keepVisibleLater(index)
            // Made here, not deferred: the ids inside it are read from outside it.
            contentItem: tabContent
            Row {
                id: tabContent
                spacing: 6
                Text {
                    textFormat: Text.PlainText
                    anchors.verticalCenter: parent.verticalCenter
                    text: tab.shownLabel
                    elide: Text.ElideRight
                    font.family: Theme.text.bodyMedium.family
                    font.pixelSize: Theme.text.bodyMedium.pixelSize
                    font.weight: tab.selected ? 700 : 500
                    color: tab.selected ? Theme.scheme.primary : Theme.scheme.onSurfaceVariant
                }
                Rectangle {
                    objectName: "chat-tab-count-" + tab.tabId
                    visible: tab.badge.length > 0
                    anchors.verticalCenter: parent.verticalCenter
                    height: 18
                    width: Math.max(18, count.implicitWidth + 10)
                    radius: 9
                    color: tab.selected ? Theme.scheme.primary : Theme.scheme.outline
                    Text {
                        id: count
                        textFormat: Text.PlainText
                        anchors.centerIn: parent
                        text: tab.badge
                        font: Theme.tokens.badgeLabel
                        color: Theme.scheme.onPrimary
                    }
                }
            }
            background: Item {
                Rectangle {
                    anchors.bottom: parent.bottom
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: parent.width - 16
                    height: 3
                    radius: 1.5
                    color: Theme.scheme.primary
                    opacity: tab.selected ? 1 : 0
                    Behavior on opacity { NumberAnimation { duration: 150 } }
                }
                FocusMark { control: tab; offset: 0; anchors.margins: 4; radius: 8 }
            }
        }
    }

    Rectangle {
        anchors.bottom: parent.bottom
        width: parent.width
        height: 0.6
        color: Theme.scheme.outlineVariant
    }
}
