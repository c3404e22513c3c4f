pragma ComponentBehavior: Bound
import QtQuick
import Orlind.Base
import Orlind.Design
import Orlind.Controls

// A poll message: its header, question, one row per option and the total.
// Taps ask; the counts change when the repository reports the message again.
RichCard {
    id: poll
    property var face: ({})
    property string messageId: ""
    // "Poll · name" on someone else's poll in a group.
    property string senderName: ""
    property bool simple: false
    signal voteAsked(int option)
    signal closeAsked()

    objectName: "poll-card-" + messageId
    readonly property var options: face.options || []
    readonly property color ink: Theme.scheme.onSurface

    Column {
        width: parent.width
        spacing: 6
        Row {
            width: parent.width
            spacing: 8
            TintedIcon {
                anchors.verticalCenter: parent.verticalCenter
                name: "poll"
                tint: Theme.scheme.primary
                size: poll.simple ? 24 : 20
            }
            Text {
                objectName: "poll-label-" + poll.messageId
                anchors.verticalCenter: parent.verticalCenter
                width: parent.width - x - (menuButton.visible ? menuButton.width + 8 : 0)
                textFormat: Text.PlainText
                text: Texts.text(L10n, "pollLabel") + (poll.senderName.length > 0 ? " · " + poll.senderName : "")
                font: poll.simple ? Theme.text.labelLarge : Theme.text.labelMedium
                color: Theme.scheme.primary
                elide: Text.ElideRight
                maximumLineCount: 1
            }
            IconButton {
                id: menuButton
                objectName: "poll-menu-" + poll.messageId
                visible: !!poll.face.canClose
                anchors.verticalCenter: parent.verticalCenter
                width: 32
                height: 32
                padding: 4
                icon.source: "image://icon/chats/icons/more_vert?color=" + Theme.scheme.onSurfaceVariant.toString().substring(1)
                icon.width: 20
                icon.height: 20
                onClicked: closeMenu.popup(menuButton, 0, menuButton.height)
            }
        }
        Text {
            objectName: "poll-question-" + poll.messageId
            width: parent.width
            textFormat: Text.PlainText
            text: poll.face.question || ""
            font: poll.simple ? Theme.text.titleLarge : Theme.text.titleMedium
            color: poll.ink
            wrapMode: Text.Wrap
        }
        Repeater {
            model: poll.options
            delegate: PollOptionRow {
                required property var modelData
                required property int index
                objectName: "poll-" + poll.messageId + "-" + index
                width: parent.width
                text: modelData.text
                share: modelData.share
                percent: modelData.percent
                mine: !!modelData.mine
                resultsShown: !!poll.face.resultsShown
                // A closed poll still takes the press, to say why nothing changes.
                tappable: !!poll.face.canVote || !!poll.face.closed
                simple: poll.simple
                onTapped: poll.voteAsked(index)
            }
        }
        Text {
            objectName: "poll-total-" + poll.messageId
            width: parent.width
            textFormat: Text.PlainText
            text: ((poll.face.total || 0) > 0 ? L10n.live.format("pollVotes", [poll.face.total])
                                              : Texts.text(L10n, "pollNoVotes"))
                  + (poll.face.closed ? " · " + Texts.text(L10n, "pollClosed") : "")
            font: poll.simple ? Theme.text.bodyMedium : Theme.text.bodySmall
            color: Design.alpha(poll.ink, 0.72)
            elide: Text.ElideRight
        }
    }

    PopupMenu {
        id: closeMenu
        MenuEntry {
            objectName: "poll-close"
            text: Texts.text(L10n, "pollClose")
            onTriggered: poll.closeAsked()
        }
    }
}
