import QtQuick
import QtQuick.Templates as T
import Orlind.Base
import Orlind.Design
import Orlind.Controls
import Orlind.Chats

// The person's own chat, fixed above the chat list.
T.ItemDelegate {
    id: tile
    property bool simple: false
    readonly property real avatarRadius: simple ? 28 : 26

    SavedChatRow { id: saved }
    readonly property var row: saved.row

    objectName: "chat-saved"
    // A screen reader names the row by the chat and reads its last line after, as a chat row's.
    Accessible.name: title.text
    Accessible.description: subtitle.text
    implicitHeight: saved.present ? Math.max(2 * avatarRadius + 16, 64) + (simple ? 8 : 0) : 0
    leftInset: 4
    rightInset: 4
    topInset: 1
    bottomInset: 1
    // Reached by the arrows from the chat list's rows, not by Tab of its own.
    focusPolicy: Qt.ClickFocus
    leftPadding: 8
    rightPadding: 16
    onClicked: saved.open()

    background: Rectangle {
        radius: Theme.tokens.listTileRadius
        color: saved.selected ? Theme.tokens.listTileSelectedTileColor
             : tile.pressed ? Design.alpha(Theme.scheme.onSurface, 0.08)
             : tile.hovered ? Theme.tokens.hoverColor : "transparent"
        Rectangle {
            height: 0.6
            anchors.left: parent.left
            anchors.leftMargin: 2 * tile.avatarRadius + 8 + 12
            anchors.right: parent.right
            anchors.rightMargin: 6
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 0.5
            color: Design.alpha(Theme.scheme.outlineVariant, Theme.dark ? 0.9 : 0.6)
        }
        FocusMark { control: tile; offset: 0 }
    }

    // Made here, not deferred: the ids inside it are read from outside it.
    contentItem: tileContent
    Item {
        id: tileContent
        Rectangle {
            id: avatar
            objectName: "saved-avatar"
            width: 2 * tile.avatarRadius
            height: width
            radius: Design.avatarCorners(tile.avatarRadius)
            anchors.verticalCenter: parent.verticalCenter
            gradient: Gradient {
                orientation: Gradient.Vertical
                GradientStop { position: 0; color: Theme.scheme.primary }
                GradientStop { position: 1; color: Theme.scheme.tertiary }
            }
            Accessible.role: Accessible.Graphic
            Accessible.name: Texts.text(L10n, "savedMessages")
            Image {
                anchors.centerIn: parent
                source: "image://icon/chats/icons/bookmark?color=ffffff"
                sourceSize.width: Math.round(1.05 * tile.avatarRadius); sourceSize.height: Math.round(1.05 * tile.avatarRadius)
            }
        }
        Column {
            anchors.left: avatar.right
            anchors.leftMargin: 12
            anchors.right: time.left
            anchors.rightMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            Text {
                id: title
                width: parent.width
                text: Texts.text(L10n, "savedMessages")
                font: Theme.tokens.listTileTitle
                color: Theme.scheme.onSurface
                elide: Text.ElideRight
            }
            Text {
                id: subtitle
                textFormat: Text.PlainText
                objectName: "saved-subtitle"
                width: parent.width
                text: tile.row.subtitleKind === "hint" ? Texts.text(L10n, "savedMessagesHint")
                                                       : ChatTexts.rowSubtitle(L10n, tile.row)
                font: Theme.text.bodyMedium
                color: Theme.scheme.onSurfaceVariant
                elide: Text.ElideRight
                maximumLineCount: 1
            }
        }
        Text {
            id: time
            textFormat: Text.PlainText
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            text: tile.row.timeText || ""
            font: Theme.text.bodySmall
            color: Theme.scheme.onSurfaceVariant
        }
    }
}
