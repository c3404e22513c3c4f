pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Templates as T
import Orlind.Base
import Orlind.Design
import Orlind.Controls
import Orlind.Meetings

// Schedules a meeting in a chat, or changes the card of a meeting message:
// topic, day, time, duration and agenda. Closed once the card is sent.
BottomSheet {
    id: sheet
    objectName: "meeting-sheet"
    parent: T.Overlay.overlay
    // The overlay gives a mouse-wheel turn over a popup to any other modal popup open below it,
    // so the time picker's lists never turned while the sheet was modal under it. The picker is
    // modal itself and keeps the rest of the window from input while it is open; the sheet is
    // modal until then and keeps its scrim throughout.
    modal: !timePicker.visible
    dim: true
    T.Overlay.modeless: Rectangle { color: Design.alpha(Theme.scheme.scrim, 0.32) }
    height: parent ? Math.min(implicitHeight, parent.height) : implicitHeight
    enter: Transition { NumberAnimation { property: "position"; to: 1; duration: 150 } }
    exit: Transition { NumberAnimation { property: "position"; to: 0; duration: 150 } }

    // A new meeting in `chatId`.
    function showNew(chatId: string) {
        form.beginNew(chatId)
        topicField.text = ""
        agendaField.text = ""
        sheet.open()
    }
    // A change of the card of message `messageId` (`meeting` is its row).
    function showEdit(messageId: string, meeting: var) {
        form.beginEdit(messageId, meeting)
        topicField.text = form.topic
        agendaField.text = form.agenda
        sheet.open()
    }
    onOpened: if (!form.editing) topicField.forceActiveFocus()

    MeetingScheduleForm {
        id: form
        onDone: sheet.close()
    }

    Flickable {
        objectName: "meeting-sheet-body"
        width: sheet.availableWidth
        implicitHeight: content.implicitHeight
        height: Math.min(content.implicitHeight, (sheet.parent ? sheet.parent.height : 600) - sheet.topPadding - sheet.bottomPadding)
        contentHeight: content.implicitHeight
        interactive: contentHeight > height
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        Column {
            id: content
            width: parent.width
            spacing: 12
            Text {
                textFormat: Text.PlainText
                width: parent.width
                text: Texts.text(L10n, form.editing ? "meetingChangeTitle" : "meetingScheduleTitle")
                font: Theme.text.titleLarge
                color: Theme.scheme.onSurface
            }
            AppTextField {
                id: topicField
                objectName: "meeting-topic-field"
                width: parent.width
                placeholderText: Texts.text(L10n, "meetingTopic")
                maximumLength: 200
                inputMethodHints: Qt.ImhNoPredictiveText
                onTextEdited: form.topic = text
                Text {
                    textFormat: Text.PlainText
                    x: topicField.leftPadding
                    anchors.verticalCenter: parent.verticalCenter
                    anchors.verticalCenterOffset: 8
                    visible: topicField.activeFocus && topicField.length === 0
                    text: Texts.text(L10n, "meetingTopicHint")
                    font: Theme.text.bodyLarge
                    color: Design.alpha(Theme.scheme.onSurfaceVariant, 0.7)
                }
            }
            Row {
                width: parent.width
                spacing: 8
                MeetingIconButton {
                    objectName: "meeting-date"
                    width: parent.width - timeButton.width - parent.spacing
                    glyph: "meetings/icons/event"
                    text: form.dayText
                    enabled: !form.busy
                    onClicked: datePicker.openAt(form.openPick)
                }
                MeetingIconButton {
                    id: timeButton
                    objectName: "meeting-time"
                    width: implicitWidth
                    glyph: "chats/icons/clock"
                    text: form.timeText
                    enabled: !form.busy
                    onClicked: timePicker.openAt(form.hour, form.minute)
                }
            }
            Text {
                textFormat: Text.PlainText
                objectName: "meeting-zone"
                width: parent.width
                wrapMode: Text.WordWrap
                text: form.zoneText
                font: Theme.text.bodyMedium
                color: Theme.scheme.onSurfaceVariant
            }
            Text {
                textFormat: Text.PlainText
                text: Texts.text(L10n, "meetingDuration")
                font: Theme.text.titleSmall
                color: Theme.scheme.onSurface
            }
            Flow {
                width: parent.width
                spacing: 8
                Repeater {
                    model: form.durations
                    delegate: MeetingChoiceChip {
                        required property int modelData
                        objectName: "meeting-duration-" + modelData
                        text: L10n.live.format("meetingDurationMinutes", [modelData])
                        selected: form.durationMin === modelData
                        enabled: !form.busy
                        onClicked: form.durationMin = modelData
                    }
                }
            }
            SheetTextArea {
                id: agendaField
                objectName: "meeting-agenda-field"
                width: parent.width
                label: Texts.text(L10n, "meetingAgenda")
                maxLength: 2000
                // Two lines at least, six at most; it scrolls beyond.
                implicitHeight: Math.max(56 + font.pixelSize * 1.4,
                                         Math.min(contentHeight, font.pixelSize * 1.4 * 6) + topPadding + bottomPadding)
                onEdited: (t) => form.agenda = t
            }
            Text {
                textFormat: Text.PlainText
                objectName: "meeting-error"
                width: parent.width
                visible: form.errorText.length > 0
                wrapMode: Text.WordWrap
                text: form.errorText
                font: Theme.text.bodyMedium
                color: Theme.scheme.error
            }
            FilledButton {
                objectName: "meeting-send"
                width: parent.width
                text: Texts.text(L10n, form.editing ? "save" : "meetingSend")
                enabled: !form.busy
                onClicked: form.save()
            }
        }
    }

    MeetingDatePicker {
        id: datePicker
        firstDay: form.firstPick
        lastDay: form.lastPick
        onPicked: (day) => form.pickDay(day)
    }
    MeetingTimePicker {
        id: timePicker
        onPicked: (hour, minute) => form.setTime(hour, minute)
    }
}
