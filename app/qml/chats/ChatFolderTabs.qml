import QtQuick
import QtQuick.Templates as T
import Orlind.Design
import Orlind.Controls
import "ChatTexts.js" as Texts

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
    // The folder editor is not part of this screen yet, so its entries ("edit",
    // "new") stay out of the menu until it is.
    function openMenu(tabId, label, item, at) {
        menu.tabId = tabId
        menu.label = label
        menu.entries = strip.tabs.menuEntries(tabId).filter(e => e === "delete" || e === "all")
        const p = item.mapToItem(T.Overlay.overlay, at.x, at.y)
        menu.popup(T.Overlay.overlay, p.x, p.y)
    }

    PopupMenu {
        id: menu
        objectName: "folder-tab-menu"
        property string tabId: ""
        property string label: ""
        property var entries: []
        MenuEntry {
            objectName: "folder-action-delete"
            visible: menu.entries.indexOf("delete") >= 0
            height: visible ? implicitHeight : 0
            text: Texts.text(l10n, "folderDelete")
            onTriggered: confirm.ask(menu.tabId, menu.label)
        }
        MenuEntry {
            objectName: "folder-action-all"
            text: Texts.text(l10n, "chatFoldersEdit")
            onTriggered: routerProvider.go("/settings/folders")
        }
    }

    AppDialog {
        id: confirm
        objectName: "folder-delete-dialog"
        property string tabId: ""
        property string name: ""
        function ask(id, n) { tabId = id; name = n; open() }
        parent: T.Overlay.overlay
        x: parent ? (parent.width - width) / 2 : 0
        y: parent ? (parent.height - height) / 2 : 0
        title: l10n ? l10n.live.format("folderDeleteTitle", [name]) : ""
        width: Math.min((parent ? parent.width : 400) - 48, 400)
        closePolicy: T.Popup.CloseOnEscape | T.Popup.CloseOnPressOutside
        contentItem: Text {
            width: confirm.availableWidth
            text: Texts.text(l10n, "folderDeleteBody")
            font: Theme.text.bodyMedium
            color: Theme.scheme.onSurfaceVariant
            wrapMode: Text.Wrap
        }
        footer: Row {
            layoutDirection: Qt.RightToLeft
            spacing: 8
            padding: 16
            FilledButton {
                objectName: "folder-delete-confirm"
                text: Texts.text(l10n, "delete")
                onClicked: { confirm.close(); strip.tabs.deleteFolder(confirm.tabId) }
            }
            TextButton {
                objectName: "folder-delete-cancel"
                text: Texts.text(l10n, "cancel")
                onClicked: confirm.close()
            }
        }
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
            readonly property string shownLabel: labelKey.length > 0 ? Texts.text(l10n, labelKey) : label
            objectName: "chat-tab-" + tabId
            height: view.height
            width: implicitContentWidth + leftPadding + rightPadding
            leftPadding: 14
            rightPadding: 14
            Accessible.role: Accessible.PageTab
            Accessible.name: unread >= 1 && l10n ? shownLabel + ", " + l10n.format("unreadCount", [unread]) : shownLabel
            Accessible.selected: selected
            onClicked: strip.tabs.select(tabId)
            onPressAndHold: strip.openMenu(tabId, shownLabel, tab, Qt.point(0, height))
            TapHandler {
                acceptedButtons: Qt.RightButton
                onTapped: (point) => strip.openMenu(tab.tabId, tab.shownLabel, tab, point.position)
            }
            // A tab that becomes selected is scrolled to the middle once drawn.
            onSelectedChanged: if (selected) Qt.callLater(strip.keepVisible, index)
            Component.onCompleted: if (selected) Qt.callLater(strip.keepVisible, index)
            contentItem: Row {
                spacing: 6
                Text {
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
