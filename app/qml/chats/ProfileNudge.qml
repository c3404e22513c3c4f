import QtQuick
import QtQuick.Templates as T
import Orlind.Base
import Orlind.Design
import Orlind.Controls
import Orlind.Chats

// Above the chat list, for a person whose profile has no name yet: a tap opens the own
// profile's editor, the close button puts the card away for good. It takes no room while
// hidden.
T.ItemDelegate {
    id: card
    objectName: "profile-nudge"
    // Hidden from outside too (a query is typed, the archive is shown).
    property bool wanted: true
    ProfileNudgeState { id: nudge }
    visible: wanted && nudge.shown
    implicitHeight: visible ? Math.max(56, words.implicitHeight + 24) + 8 : 0
    topInset: 4
    bottomInset: 4
    leftInset: 12
    rightInset: 12
    onClicked: nudge.open()
    Accessible.role: Accessible.Button
    Accessible.name: words.text
    background: Rectangle {
        radius: 12
        color: Theme.scheme.secondaryContainer
        Rectangle {
            anchors.fill: parent
            radius: parent.radius
            color: Theme.scheme.onSecondaryContainer
            opacity: card.pressed ? 0.1 : card.hovered ? 0.05 : 0
        }
    }
    FocusMark { control: card; offset: 0; anchors.margins: 4; radius: 12 }

    Image {
        id: glyph
        x: 24
        anchors.verticalCenter: parent.verticalCenter
        width: 28; height: 28; sourceSize.width: 28; sourceSize.height: 28
        source: "image://icon/chats/icons/person?color=" + Theme.scheme.onSecondaryContainer.toString().substring(1)
    }
    WholeWords {
        id: words
        objectName: "profile-nudge-text"
        anchors.left: glyph.right
        anchors.leftMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        maxWidth: card.width - 24 - 28 - 12 - close.width - 20
        text: Texts.text(L10n, "profileNudge")
        style: Theme.text.bodyMedium
        color: Theme.scheme.onSecondaryContainer
    }
    IconButton {
        id: close
        objectName: "profile-nudge-close"
        anchors.right: parent.right
        anchors.rightMargin: 16
        anchors.verticalCenter: parent.verticalCenter
        icon.source: "image://icon/chats/icons/close?color=" + Theme.scheme.onSecondaryContainer.toString().substring(1)
        Accessible.name: Texts.text(L10n, "cancel")
        AppToolTip { visible: close.hovered; text: Texts.text(L10n, "cancel") }
        onClicked: nudge.dismiss()
    }
}
