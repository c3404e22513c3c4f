pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Templates as T
import Orlind.Base
import Orlind.Design
import Orlind.Controls
import Orlind.Chats

// Writes a checklist into the chat: an optional title and one to thirty items.
// As the poll sheet: a fresh draft on `show`, closed once sent.
BottomSheet {
    id: sheet
    objectName: "checklist-sheet"
    property ChatPageController controller: null
    property ChecklistDraft draft: null
    parent: T.Overlay.overlay
    modal: true
    height: parent ? Math.min(implicitHeight, parent.height) : implicitHeight
    enter: Transition { NumberAnimation { property: "position"; to: 1; duration: 150 } }
    exit: Transition { NumberAnimation { property: "position"; to: 0; duration: 150 } }
    function show() {
        sheet.draft = draftMaker.createObject(sheet)
        sheet.open()
    }
    // The first item takes the focus, not the title.
    onOpened: {
        const first = column.itemAt(0)
        if (first) first.forceActiveFocus()
    }
    onClosed: {
        if (sheet.draft) sheet.draft.destroy()
        sheet.draft = null
    }
    Component { id: draftMaker; ChecklistDraft {} }
    Connections {
        target: sheet.controller ? sheet.controller.rich : null
        function onSent(kind) { if (kind === "checklist") sheet.close() }
    }

    Flickable {
        objectName: "checklist-sheet-body"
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
                text: Texts.text(L10n, "checklistCreateTitle")
                font: Theme.text.titleLarge
                color: Theme.scheme.onSurface
            }
            AppTextField {
                objectName: "checklist-title"
                width: parent.width
                placeholderText: Texts.text(L10n, "checklistTitleHint")
                maximumLength: 200
                onTextEdited: if (sheet.draft) sheet.draft.title = text
            }
            Repeater {
                id: column
                model: sheet.draft ? sheet.draft.fields.length : 0
                delegate: AppTextField {
                    id: field
                    required property int index
                    objectName: "checklist-item-" + index
                    width: content.width
                    leftPadding: Theme.tokens.textFieldPaddingH + 30
                    placeholderText: L10n.live.format("checklistItem", [index + 1])
                    maximumLength: 200
                    text: sheet.draft ? sheet.draft.fields[index] : ""
                    onTextEdited: if (sheet.draft) sheet.draft.setField(index, text)
                    Rectangle {  // the empty check box before the text
                        x: Theme.tokens.textFieldPaddingH
                        anchors.verticalCenter: parent.verticalCenter
                        width: 18
                        height: 18
                        radius: 3
                        color: "transparent"
                        border.width: 2
                        border.color: Design.alpha(Theme.scheme.onSurface, 0.6)
                    }
                }
            }
            TextButton {
                objectName: "checklist-add-item"
                visible: !!sheet.draft && sheet.draft.canAdd
                text: Texts.text(L10n, "checklistAddItem")
                icon.source: "image://icon/chats/icons/add?color=" + Theme.scheme.primary.toString().substring(1)
                onClicked: sheet.draft.addField()
            }
            FilledButton {
                objectName: "checklist-send"
                width: parent.width
                text: Texts.text(L10n, "checklistSend")
                enabled: !!sheet.draft && sheet.draft.ready && !sheet.draft.busy
                onClicked: sheet.controller.rich.sendChecklist(sheet.draft)
            }
        }
    }
}
