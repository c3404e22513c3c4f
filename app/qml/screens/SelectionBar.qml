import QtQuick
import Orlind.Base
import Orlind.Design
import Orlind.Controls
import Orlind.Chats
import Orlind.Groups
import Orlind.Safety
import Orlind.Profile
import Orlind.App

// The header's place while messages are selected: their count, copy, delete
// and the more button (the one message's menu, or saving them all).
Rectangle {
    id: selectionBar
    objectName: "selection-bar"
    required property MessageSelection messageSelection
    required property bool simple
    signal deleteAsked()
    signal moreAsked()
    visible: selectionBar.messageSelection.selecting
    color: Theme.tokens.scaffoldBackground
    readonly property var acts: selectionBar.messageSelection.actions
    readonly property int iconSize: selectionBar.simple ? 28 : 24
    function tinted(name) { return "image://icon/chats/icons/" + name + "?color=" + Theme.scheme.onSurface.toString().substring(1) }
    MouseArea { anchors.fill: parent }  // the header below takes no taps meanwhile
    IconButton {
        id: selectionClose
        objectName: "selection-close"
        anchors.left: parent.left
        anchors.leftMargin: 4
        anchors.verticalCenter: parent.verticalCenter
        icon.source: selectionBar.tinted("close")
        icon.width: selectionBar.iconSize
        icon.height: selectionBar.iconSize
        AppToolTip { visible: selectionClose.hovered; text: Texts.text(L10n, "cancel") }
        onClicked: selectionBar.messageSelection.clear()
    }
    Text {
        objectName: "selection-count"
        anchors.left: selectionClose.right
        textFormat: Text.PlainText
        anchors.leftMargin: 12
        anchors.right: selectionActions.left
        anchors.verticalCenter: parent.verticalCenter
        text: L10n.live.format("selectedCount", [selectionBar.messageSelection.ids.length])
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
            visible: !!selectionBar.acts.copy
            icon.source: selectionBar.tinted("content_copy")
            AppToolTip { visible: selectionCopy.hovered; text: Texts.text(L10n, "actionCopy") }
            onClicked: selectionBar.messageSelection.copy()
        }
        IconButton {
            id: selectionDelete
            objectName: "selection-delete"
            icon.source: selectionBar.tinted("delete_outline")
            AppToolTip { visible: selectionDelete.hovered; text: Texts.text(L10n, "actionDelete") }
            onClicked: selectionBar.deleteAsked()
        }
        IconButton {
            objectName: "selection-more"
            visible: !!selectionBar.acts.more
            icon.source: selectionBar.tinted("more_vert")
            onClicked: selectionBar.moreAsked()
        }
    }
}
