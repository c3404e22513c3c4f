import QtQuick
import Orlind.Base
import Orlind.Design
import Orlind.Controls

// The bot's computer seems away: a note at the incoming side, at most 420 wide.
Item {
    id: note
    objectName: "bot-offline"
    readonly property string text: Texts.text(L10n, "botComputerOffline")
    implicitHeight: box.height + 1
    Accessible.role: Accessible.AlertMessage
    Accessible.name: note.text
    Rectangle {  // the shadow, one down
        y: 1
        anchors.left: parent.left
        width: box.width
        height: box.height
        radius: box.radius
        color: Qt.rgba(0, 0, 0, Theme.chat.shadowAlpha)
    }
    Rectangle {
        id: box
        anchors.left: parent.left
        width: Math.min(note.width, 420)
        height: Math.max(icon.height, words.implicitHeight) + 20
        radius: 16
        color: Theme.chat.incomingBubble
        TintedIcon {
            id: icon
            anchors.left: parent.left
            anchors.leftMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            size: 20
            name: "desktop_access_disabled"
            tint: Theme.scheme.onSurfaceVariant
        }
        Text {
            id: words
            anchors.left: icon.right
            anchors.leftMargin: 10
            width: box.width - icon.width - 34
            anchors.verticalCenter: parent.verticalCenter
            text: note.text
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font: Theme.text.bodyMedium
            color: Theme.scheme.onSurfaceVariant
            Accessible.ignored: true
        }
    }
}
