pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Templates as T
import Orlind.Base
import Orlind.Design
import Orlind.Controls
import Orlind.Chats

// Writes a poll into the chat: a question and two to ten options. `show` opens
// it with an empty draft; it closes once the poll is sent. A refusal leaves it
// open to try again.
BottomSheet {
    id: sheet
    objectName: "poll-sheet"
    property ChatPageController controller: null
    property PollDraft draft: null
    parent: T.Overlay.overlay
    modal: true
    height: parent ? Math.min(implicitHeight, parent.height) : implicitHeight
    enter: Transition { NumberAnimation { property: "position"; to: 1; duration: 150 } }
    exit: Transition { NumberAnimation { property: "position"; to: 0; duration: 150 } }
    function show() {
        sheet.draft = draftMaker.createObject(sheet)
        sheet.open()
    }
    onOpened: question.forceActiveFocus()
    onClosed: {
        if (sheet.draft) sheet.draft.destroy()
        sheet.draft = null
    }
    Component { id: draftMaker; PollDraft {} }
    Connections {
        target: sheet.controller ? sheet.controller.rich : null
        function onSent(kind) { if (kind === "poll") sheet.close() }
    }

    Flickable {
        objectName: "poll-sheet-body"
        width: sheet.availableWidth
        implicitHeight: column.implicitHeight
        height: Math.min(column.implicitHeight, (sheet.parent ? sheet.parent.height : 600) - sheet.topPadding - sheet.bottomPadding)
        contentHeight: column.implicitHeight
        interactive: contentHeight > height
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        Column {
            id: column
            width: parent.width
            spacing: 12
            Text {
                textFormat: Text.PlainText
                width: parent.width
                text: Texts.text(L10n, "pollCreateTitle")
                font: Theme.text.titleLarge
                color: Theme.scheme.onSurface
            }
            SheetTextArea {
                id: question
                objectName: "poll-question"
                width: parent.width
                label: Texts.text(L10n, "pollQuestion")
                maxLength: 300
                onEdited: (text) => { if (sheet.draft) sheet.draft.question = text }
            }
            Repeater {
                model: sheet.draft ? sheet.draft.fields.length : 0
                delegate: AppTextField {
                    required property int index
                    objectName: "poll-option-" + index
                    width: column.width
                    placeholderText: L10n.live.format("pollOption", [index + 1])
                    maximumLength: 100
                    text: sheet.draft ? sheet.draft.fields[index] : ""
                    onTextEdited: if (sheet.draft) sheet.draft.setField(index, text)
                }
            }
            TextButton {
                objectName: "poll-add-option"
                visible: !!sheet.draft && sheet.draft.canAdd
                text: Texts.text(L10n, "pollAddOption")
                icon.source: "image://icon/chats/icons/add?color=" + Theme.scheme.primary.toString().substring(1)
                onClicked: sheet.draft.addField()
            }
            FilledButton {
                objectName: "poll-send"
                width: parent.width
                text: Texts.text(L10n, "pollSend")
                enabled: !!sheet.draft && sheet.draft.ready && !sheet.draft.busy
                onClicked: sheet.controller.rich.sendPoll(sheet.draft, Texts.text(L10n, "pollVoteHint"))
            }
        }
    }
}
