pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Templates as T
import Orlind.Base
import Orlind.Design
import Orlind.Controls
import Orlind.Secretary

// The owner's chat with the secretary, fixed above the chat list under the saved chat:
// its glyph, its title and whether it answers calls; a tap opens its page.
T.ItemDelegate {
    id: tile
    property bool simple: false
    readonly property real avatarRadius: simple ? 28 : 26
    readonly property bool selected: !!AppWide.router && AppWide.router.location.split("?")[0] === "/chats/secretary"

    SecretaryDutyModel { id: duty }

    objectName: "chat-secretary"
    implicitHeight: Math.max(2 * avatarRadius + 16, 64) + (simple ? 8 : 0)
    leftInset: 4
    rightInset: 4
    topInset: 1
    bottomInset: 1
    // Reached by the arrows from the chat list's rows, not by Tab of its own.
    focusPolicy: Qt.ClickFocus
    leftPadding: 8
    rightPadding: 16
    Accessible.name: Texts.text(L10n, "secretaryTitle")
    onClicked: AppWide.router.go("/chats/secretary")

    background: Rectangle {
        radius: Theme.tokens.listTileRadius
        color: tile.selected ? Theme.tokens.listTileSelectedTileColor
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

    // Made here, not deferred: the ids inside it are read from inside it.
    contentItem: tileContent
    Item {
        id: tileContent
        Rectangle {
            id: avatar
            width: 2 * tile.avatarRadius
            height: width
            radius: Design.avatarCorners(tile.avatarRadius)
            anchors.verticalCenter: parent.verticalCenter
            color: Theme.scheme.secondaryContainer
            SecretaryGlyph {
                anchors.centerIn: parent
                size: Math.round(1.1 * tile.avatarRadius)
                active: duty.calls
                color: duty.calls ? Theme.scheme.primary : Theme.scheme.onSecondaryContainer
            }
        }
        Column {
            anchors.left: avatar.right
            anchors.leftMargin: 12
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            Text {
                width: parent.width
                textFormat: Text.PlainText
                text: Texts.text(L10n, "secretaryTitle")
                font: Theme.tokens.listTileTitle
                color: Theme.scheme.onSurface
                elide: Text.ElideRight
                maximumLineCount: 1
            }
            Text {
                objectName: "secretary-subtitle"
                width: parent.width
                textFormat: Text.PlainText
                text: Texts.text(L10n, duty.calls ? "secretaryHomeStateOn" : "secretaryHomeStateOff")
                font: Theme.text.bodyMedium
                color: duty.calls ? Theme.scheme.primary : Theme.scheme.onSurfaceVariant
                elide: Text.ElideRight
                maximumLineCount: 1
            }
        }
    }
}
