import QtQuick
import Orlind.Base
import Orlind.Design
import Orlind.Controls
import Orlind.Chats
import Orlind.Groups
import Orlind.Safety
import Orlind.Profile
import Orlind.App

// The in-chat search bar that takes the header's place while open: the query,
// the hit's position and the steps to older and newer hits.
Rectangle {
    id: searchBar
    objectName: "chat-search-bar"
    required property ChatSearch chatSearch
    signal closeAsked()
    function focusField() { searchField.forceActiveFocus() }
    visible: searchBar.chatSearch.searching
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
        onClicked: searchBar.closeAsked()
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
        text: searchBar.chatSearch.text
        onTextEdited: searchBar.chatSearch.text = text
        onAccepted: searchBar.chatSearch.step(1)
        Keys.onEscapePressed: searchBar.closeAsked()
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
            visible: searchBar.chatSearch.text.trim().length > 0
            textFormat: Text.PlainText
            anchors.verticalCenter: parent.verticalCenter
            rightPadding: 8
            text: searchBar.chatSearch.hitCount === 0 ? Texts.text(L10n, "searchNothing")
                : L10n.live.format("searchPosition", [searchBar.chatSearch.hitIndex + 1, searchBar.chatSearch.hitCount])
            font: Theme.text.labelLarge
            color: Theme.scheme.onSurfaceVariant
        }
        IconButton {
            id: searchOlder
            objectName: "search-older"
            enabled: searchBar.chatSearch.hitIndex + 1 < searchBar.chatSearch.hitCount
            opacity: enabled ? 1 : 0.38
            icon.source: searchBar.tinted("arrow_up")
            AppToolTip { visible: searchOlder.hovered; text: Texts.text(L10n, "searchOlder") }
            onClicked: searchBar.chatSearch.step(1)
        }
        IconButton {
            id: searchNewer
            objectName: "search-newer"
            enabled: searchBar.chatSearch.hitIndex >= 1
            opacity: enabled ? 1 : 0.38
            icon.source: searchBar.tinted("arrow_down")
            AppToolTip { visible: searchNewer.hovered; text: Texts.text(L10n, "searchNewer") }
            onClicked: searchBar.chatSearch.step(-1)
        }
    }
}
