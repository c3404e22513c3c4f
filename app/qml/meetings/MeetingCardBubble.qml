pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Templates as T
import Orlind.Base
import Orlind.Design
import Orlind.Controls
import Orlind.Meetings

// One meeting card: topic, local time, the organizer's time when the zones
// differ, agenda, state, answers and the actions of its phase. It redraws
// itself when the phase changes.
Rectangle {
    id: card
    // The row of the message that carries the card (messageId, outgoing,
    // senderName, meeting).
    property var row: ({})
    property string chatId: ""
    property bool simple: false
    property bool showSender: false
    property string chatTitle: ""
    property bool standalone: false
    // Joining the meeting of a one-to-one chat is a call of that chat: whoever shows the
    // card places it.
    signal callAsked(string chatId)

    readonly property string messageId: row.messageId || ""
    readonly property var meeting: row.meeting || ({})
    objectName: "meeting-card-" + messageId
    implicitHeight: body.implicitHeight + 24
    radius: 16
    color: Theme.scheme.surfaceContainerHigh
    border.width: face.phase === "joinable" ? 2 : 1
    border.color: face.phase === "joinable" ? Theme.scheme.primary : Theme.scheme.outlineVariant
    Accessible.role: Accessible.Grouping
    Accessible.name: Texts.text(L10n, "meetingCardLabel") + ": " + (meeting.topic || "")

    MeetingCardFace {
        id: face
        messageId: card.messageId
        chatId: card.chatId
        meeting: card.meeting
        outgoing: !!card.row.outgoing
        chatTitle: card.chatTitle
        rightToLeft: card.LayoutMirroring.enabled
    }

    Column {
        id: body
        x: 12
        y: 12
        width: card.width - 24
        spacing: 6
        Row {
            width: parent.width
            spacing: 8
            Image {
                anchors.verticalCenter: parent.verticalCenter
                width: 20
                height: 20
                sourceSize.width: 20
                sourceSize.height: 20
                source: "image://icon/meetings/icons/event?color=" + Theme.scheme.primary.toString().substring(1)
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                width: parent.width - 28 - (options.visible ? options.width + 8 : 0)
                textFormat: Text.PlainText
                elide: Text.ElideRight
                text: Texts.text(L10n, "meetingCardLabel")
                      + (card.showSender && !card.row.outgoing && card.row.senderName ? " \u00B7 " + card.row.senderName : "")
                font: Theme.text.labelLarge
                color: Theme.scheme.primary
            }
            IconButton {
                id: options
                objectName: "meeting-menu-" + card.messageId
                visible: !!card.row.outgoing && face.active
                width: 32
                height: 32
                padding: 4
                icon.source: "image://icon/chats/icons/more_vert?color=" + Theme.scheme.onSurfaceVariant.toString().substring(1)
                onClicked: menu.popup(options, 0, options.height)
                AppToolTip { visible: options.hovered; text: Texts.text(L10n, "meetingOptions") }
                PopupMenu {
                    id: menu
                    MenuEntry {
                        objectName: "meeting-change"
                        text: Texts.text(L10n, "meetingChangeTime")
                        onTriggered: (sheetMaker.createObject(T.Overlay.overlay) as MeetingScheduleSheet).showEdit(card.messageId, card.meeting)
                    }
                    MenuEntry {
                        objectName: "meeting-cancel"
                        text: Texts.text(L10n, "meetingCancel")
                        onTriggered: cancelDialog.open()
                    }
                }
            }
        }
        Text {
            objectName: "meeting-topic-" + card.messageId
            width: parent.width
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            text: card.meeting.topic || ""
            font.family: Theme.text.titleMedium.family
            font.pixelSize: card.simple ? Theme.text.titleLarge.pixelSize : Theme.text.titleMedium.pixelSize
            font.weight: Font.Bold
            font.strikeout: face.phase === "cancelled"
            color: Theme.scheme.onSurface
        }
        Text {
            objectName: "meeting-when-" + card.messageId
            width: parent.width
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            text: face.whenText
            font: Theme.text.bodyMedium
            color: Theme.scheme.onSurface
        }
        Text {
            objectName: "meeting-organizer-time-" + card.messageId
            visible: text.length > 0
            width: parent.width
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            text: face.organizerText
            font: Theme.text.bodySmall
            color: Theme.scheme.onSurfaceVariant
        }
        Text {
            visible: text.length > 0
            width: parent.width
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            maximumLineCount: 8
            elide: Text.ElideRight
            text: (card.meeting.agenda || "").trim()
            font: Theme.text.bodyMedium
            color: Theme.scheme.onSurfaceVariant
        }
        Text {
            objectName: "meeting-status-" + card.messageId
            visible: face.phase === "cancelled" || face.phase === "ended"
            width: parent.width
            textFormat: Text.PlainText
            text: Texts.text(L10n, face.phase === "cancelled" ? "meetingCancelled" : "meetingEnded")
            font: Theme.text.labelLarge
            color: face.phase === "cancelled" ? Theme.scheme.error : Theme.scheme.onSurfaceVariant
        }
        Text {
            objectName: "meeting-coming-" + card.messageId
            visible: text.length > 0
            width: parent.width
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            text: face.noReplies ? Texts.text(L10n, "meetingNoReplies") : face.comingText
            font: Theme.text.bodySmall
            color: Theme.scheme.onSurfaceVariant
        }
        Text {
            objectName: "meeting-not-coming-" + card.messageId
            visible: text.length > 0
            width: parent.width
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            text: face.notComingText
            font: Theme.text.bodySmall
            color: Theme.scheme.onSurfaceVariant
        }
        Flow {
            id: actions
            width: parent.width
            spacing: 8
            visible: face.active
            readonly property real actionWidth: card.simple ? width : -1
            FilledButton {
                objectName: "meeting-join-" + card.messageId
                visible: face.phase === "joinable"
                width: actions.actionWidth > 0 ? actions.actionWidth : implicitWidth
                height: card.simple ? Math.max(56, implicitHeight) : implicitHeight
                text: Texts.text(L10n, "meetingJoin")
                onClicked: {
                    if (card.chatId.startsWith("g:")) face.join()
                    else card.callAsked(card.chatId)
                }
            }
            FilledButton {
                objectName: "meeting-yes-" + card.messageId
                visible: face.canAnswer
                tonal: face.ownAnswer !== 1
                width: actions.actionWidth > 0 ? actions.actionWidth : implicitWidth
                height: card.simple ? Math.max(56, implicitHeight) : implicitHeight
                text: "\u2713 " + Texts.text(L10n, "meetingComing")
                onClicked: face.answer(true)
            }
            FilledButton {
                objectName: "meeting-no-" + card.messageId
                visible: face.canAnswer
                tonal: face.ownAnswer !== 0
                width: actions.actionWidth > 0 ? actions.actionWidth : implicitWidth
                height: card.simple ? Math.max(56, implicitHeight) : implicitHeight
                text: "\u2715 " + Texts.text(L10n, "meetingNotComing")
                onClicked: face.answer(false)
            }
            TextButton {
                objectName: "meeting-calendar-" + card.messageId
                width: actions.actionWidth > 0 ? actions.actionWidth : implicitWidth
                height: card.simple ? Math.max(56, implicitHeight) : implicitHeight
                text: Texts.text(L10n, "meetingAddToCalendar")
                onClicked: face.addToCalendar()
            }
        }
        Text {
            objectName: "meeting-calendar-note-" + card.messageId
            visible: text.length > 0
            width: parent.width
            textFormat: Text.PlainText
            wrapMode: Text.WrapAnywhere
            text: face.calendarNote
            font: Theme.text.bodySmall
            color: Theme.scheme.onSurfaceVariant
        }
    }

    // The change of this card, in a sheet of its own that goes once closed.
    Component {
        id: sheetMaker
        MeetingScheduleSheet { onClosed: destroy() }
    }

    AppDialog {
        id: cancelDialog
        objectName: "meeting-cancel-dialog"
        parent: T.Overlay.overlay
        x: parent ? (parent.width - width) / 2 : 0
        y: parent ? (parent.height - height) / 2 : 0
        width: Math.min((parent ? parent.width : 400) - 48, 400)
        title: Texts.text(L10n, "meetingCancelConfirm")
        closePolicy: T.Popup.CloseOnEscape | T.Popup.CloseOnPressOutside
        footer: Row {
            layoutDirection: Qt.RightToLeft
            spacing: 8
            padding: 16
            FilledButton {
                objectName: "meeting-cancel-yes"
                text: Texts.text(L10n, "meetingCancel")
                onClicked: { cancelDialog.close(); face.cancel() }
            }
            TextButton {
                objectName: "meeting-cancel-keep"
                text: Texts.text(L10n, "meetingCancelKeep")
                onClicked: cancelDialog.close()
            }
        }
    }
}
