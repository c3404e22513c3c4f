pragma ComponentBehavior: Bound
import QtQuick
import Orlind.Base
import Orlind.Design
import Orlind.Controls
import Orlind.Chats
import Orlind.Groups
import Orlind.Safety
import Orlind.Profile
import Orlind.App

// The composer: media being prepared, the reply or edit banner, a voice take
// kept when a call stopped it, the recording bar, the attach button, the text
// and the send or microphone button. Return sends, Escape cancels, the up
// arrow edits the newest own message and a paste may carry media.
Column {
    id: composerBar
    required property ChatPageController controller
    required property string chatTitle
    required property bool simple
    // The text or the cursor moved (the mention picker follows it).
    signal typed(string text, int selectionStart, int selectionEnd)
    signal attachAsked(Item button)
    // The picture preview while it is up: the composer's Send and Return send what it shows.
    property PasteConfirmDialog preview: null
    function send() {
        if (composerBar.preview && composerBar.preview.opened) composerBar.preview.send()
        else composerBar.controller.composer.send()
    }
    function focusField() { field.forceActiveFocus() }
    function hasFocusNow() { return field.activeFocus }
    // The keys write on after the text (an edit puts the message's text in).
    function focusAtEnd() {
        field.forceActiveFocus()
        field.cursorPosition = field.length
    }
    // Pastes the clipboard's text where the cursor is.
    function pasteText() { field.forceActiveFocus(); field.paste() }
    // A picked mention put into the text.
    function takeText(text, cursor) {
        field.text = text
        field.cursorPosition = cursor
        field.forceActiveFocus()
    }
    // Where the pointer rested over a bar in the composer's place: its buttons that come back
    // under it open nothing on hover until the pointer moves.
    property point pointerRestsAt: Qt.point(-1, -1)
    // Under a bar that stands in its place the composer takes no focus, no key, no paste.
    enabled: !composerBar.controller.header.sendingClosed
    BotCommandBar {  // a bot's commands; Tab in the text reaches them
        id: botCommands
        visible: composerBar.controller.botCommands.shown
        width: parent.width
        height: visible ? implicitHeight : 0
        chips: composerBar.controller.botCommands.chips
        large: composerBar.controller.botCommands.large
        onChosen: (command) => composerBar.controller.botCommands.send(command)
        onLeaveAsked: field.forceActiveFocus()
    }
    Rectangle { width: parent.width; height: 1; color: Theme.scheme.outlineVariant }

    Repeater {  // media being prepared for sending, each with its progress and a cancel
        model: composerBar.controller.composer.preparing
        delegate: Item {
            id: preparingRow
            required property int index
            required property var modelData
            objectName: "preparing-row-" + index
            width: composerBar.width
            height: 48
            Text {
                x: 16
                y: 6
                width: parent.width - 80
                textFormat: Text.PlainText
                text: L10n.live.format("mediaPreparing", [preparingRow.modelData.name])
                color: Theme.scheme.onSurfaceVariant
                font: Theme.text.bodySmall
                elide: Text.ElideMiddle
            }
            Rectangle {
                objectName: "preparing-progress-" + preparingRow.index
                x: 16
                y: 30
                width: parent.width - 80
                height: 4
                radius: 2
                color: Theme.scheme.surfaceContainerHigh
                Accessible.role: Accessible.ProgressBar
                Rectangle {
                    width: parent.width * Math.max(0, Math.min(1, preparingRow.modelData.progress))
                    height: parent.height
                    radius: 2
                    color: Theme.scheme.primary
                }
            }
            IconButton {
                objectName: "preparing-cancel-" + preparingRow.index
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                icon.source: "image://icon/chats/icons/close?color=" + Theme.scheme.onSurfaceVariant.toString().substring(1)
                Accessible.name: Texts.text(L10n, "cancel")
                onClicked: composerBar.controller.composer.cancelPreparing(preparingRow.index)
            }
        }
    }

    Item {  // the reply or edit banner
        id: quoteBanner
        objectName: composerBar.controller.composer.editing.id ? "edit-banner" : "reply-banner"
        visible: !!composerBar.controller.composer.editing.id || !!composerBar.controller.composer.replyTo.id
        width: parent.width
        height: visible ? 48 : 0
        readonly property var target: composerBar.controller.composer.editing.id ? composerBar.controller.composer.editing : composerBar.controller.composer.replyTo
        Rectangle { x: 12; y: 8; width: 3; height: 32; color: Theme.scheme.primary }
        Column {
            x: 24
            y: 6
            width: parent.width - 80
            Text {
                width: parent.width
                text: composerBar.controller.composer.editing.id ? Texts.text(L10n, "editingMessage")
                    : L10n.live.format("replyingTo", [composerBar.controller.composer.replyTo.outgoing ? Texts.text(L10n, "you") : composerBar.chatTitle])
                color: Theme.scheme.primary
                textFormat: Text.PlainText
                font: Theme.text.labelLarge
                elide: Text.ElideRight
            }
            Text {
                width: parent.width
                textFormat: Text.PlainText
                text: Design.drawnText(quoteBanner.target.text || "")
                Accessible.name: quoteBanner.target.text || ""
                color: Theme.scheme.onSurfaceVariant
                font: Theme.text.bodySmall
                elide: Text.ElideRight
                maximumLineCount: 1
            }
        }
        IconButton {
            objectName: "composer-cancel"
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            icon.source: "image://icon/chats/icons/close?color=" + Theme.scheme.onSurfaceVariant.toString().substring(1)
            onClicked: composerBar.controller.cancelSomething()
        }
    }

    // The rows the composer shows only at times are made only while they show.
    RowPart {  // a dictation being turned into text
        x: 16
        active: !!composerBar.controller.composer.voice && composerBar.controller.composer.voice.dictating
        component: Component {
            Row {
                objectName: "dictation-working"
                height: 40
                spacing: 10
                LoadingIndicator { anchors.verticalCenter: parent.verticalCenter; width: 20; height: 20 }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: Texts.text(L10n, "voiceTextWorking")
                    color: Theme.scheme.onSurfaceVariant
                    font: Theme.text.bodyMedium
                }
            }
        }
    }

    RowPart {  // the take kept when a call stopped the recording, or a dictation heard no words
        width: parent.width
        active: !!composerBar.controller.composer.voice && composerBar.controller.composer.voice.held
                && !composerBar.controller.composer.voice.recording
        component: Component {
            Item {
                id: heldRow
                objectName: "dictation-failed"
                readonly property var voice: composerBar.controller.composer.voice
                width: parent.width
                height: 56
                Rectangle {
                    objectName: "dictation-delete"
                    x: 8
                    anchors.verticalCenter: parent.verticalCenter
                    width: 40
                    height: 40
                    radius: 10
                    color: Theme.scheme.errorContainer
                    Accessible.role: Accessible.Button
                    Accessible.name: Texts.text(L10n, "delete")
                    TintedIcon { anchors.centerIn: parent; size: 20; name: "delete"; tint: Theme.scheme.onErrorContainer }
                    TapHandler { onTapped: composerBar.controller.composer.voice.dropHeld() }
                }
                Text {
                    objectName: "dictation-failed-text"
                    x: 56
                    width: parent.width - 112
                    anchors.verticalCenter: parent.verticalCenter
                    text: heldRow.voice ? Texts.text(L10n, heldRow.voice.heldText) : ""
                    maximumLineCount: 3
                    elide: Text.ElideRight
                    wrapMode: Text.Wrap
                    color: Theme.scheme.onSurface
                    font: Theme.text.bodyMedium
                }
                Rectangle {
                    objectName: "dictation-send-voice"
                    anchors.right: parent.right
                    anchors.rightMargin: 8
                    anchors.verticalCenter: parent.verticalCenter
                    width: 40
                    height: 40
                    radius: 10
                    color: Theme.scheme.secondaryContainer
                    Accessible.role: Accessible.Button
                    Accessible.name: Texts.text(L10n, "dictateSendVoice")
                    TintedIcon { anchors.centerIn: parent; size: 20; name: "mic"; tint: Theme.scheme.onSecondaryContainer }
                    TapHandler { onTapped: composerBar.controller.composer.voice.sendHeld() }
                }
            }
        }
    }

    RowPart {
        width: parent.width
        // From the press on, while the microphone starts too: the person sees at once what it does.
        active: !!composerBar.controller.composer.voice
                && (composerBar.controller.composer.voice.recording || composerBar.controller.composer.voice.starting)
        component: Component {
            RecordingBar {
                width: parent.width
                voice: composerBar.controller.composer.voice
                simple: composerBar.simple
            }
        }
    }

    Item {
        visible: !composerBar.controller.composer.voice
                 || !(composerBar.controller.composer.voice.recording || composerBar.controller.composer.voice.starting)
        width: parent.width
        height: visible ? Math.max(sendSlot.height + 12, field.contentHeight + 24) : 0
        IconButton {
            id: attachButton
            objectName: "composer-attach"
            visible: !composerBar.controller.composer.editing.id
            width: visible ? implicitWidth : 0
            anchors.left: parent.left
            anchors.leftMargin: 4
            anchors.verticalCenter: parent.verticalCenter
            icon.source: "image://icon/chats/icons/attach_file?color=" + Theme.scheme.onSurfaceVariant.toString().substring(1)
            Accessible.name: Texts.text(L10n, "attachFile")
            AppToolTip { visible: attachButton.hovered; text: attachButton.Accessible.name }
            onClicked: composerBar.attachAsked(attachButton)
        }
        Rectangle {
            anchors.left: attachButton.visible ? attachButton.right : parent.left
            anchors.right: sendSlot.left
            anchors.margins: 8
            anchors.verticalCenter: parent.verticalCenter
            height: Math.min(parent.height - 12, field.contentHeight + 20)
            radius: 20
            color: Theme.scheme.surfaceContainerHigh
            Flickable {
                id: flick
                anchors.fill: parent
                anchors.leftMargin: 16
                anchors.rightMargin: emojiButton.width + 4
                anchors.topMargin: 10
                anchors.bottomMargin: 10
                contentHeight: field.contentHeight
                clip: true
                TextEdit {
                    id: field
                    objectName: "composer"
                    width: flick.width
                    focus: true
                    activeFocusOnTab: true
                    Accessible.role: Accessible.EditableText
                    Accessible.name: Texts.text(L10n, "messageHint")
                    wrapMode: TextEdit.Wrap
                    textFormat: TextEdit.PlainText
                    font: Theme.text.bodyLarge
                    color: Theme.scheme.onSurface
                    selectByMouse: true
                    text: composerBar.controller.composer.draftText
                    onTextChanged: {
                        if (text !== composerBar.controller.composer.draftText) composerBar.controller.composer.draftText = text
                        composerBar.typed(text, selectionStart, selectionEnd)
                    }
                    onCursorPositionChanged: composerBar.typed(text, selectionStart, selectionEnd)
                    onSelectionStartChanged: composerBar.typed(text, selectionStart, selectionEnd)
                    onSelectionEndChanged: composerBar.typed(text, selectionStart, selectionEnd)
                    Keys.onPressed: (event) => {
                        if (event.isAutoRepeat) return
                        if ((event.key === Qt.Key_Return || event.key === Qt.Key_Enter)
                                && !(event.modifiers & Qt.ShiftModifier)) {
                            composerBar.send()
                            event.accepted = true
                        } else if (event.key === Qt.Key_Escape) {
                            event.accepted = composerBar.controller.cancelSomething()
                        } else if (event.key === Qt.Key_Tab && botCommands.visible && botCommands.focusFirst()) {
                            event.accepted = true
                        } else if (event.key === Qt.Key_Tab || event.key === Qt.Key_Backtab) {
                            // Tab moves on, as in every other field: a message takes no tab stops.
                            const next = field.nextItemInFocusChain(event.key === Qt.Key_Tab)
                            if (next) next.forceActiveFocus(event.key === Qt.Key_Tab ? Qt.TabFocusReason : Qt.BacktabFocusReason)
                            event.accepted = true
                        } else if (event.key === Qt.Key_Up && field.length === 0) {
                            event.accepted = composerBar.controller.composer.editLastOwn()
                        } else if (event.matches(StandardKey.Paste)) {
                            // media on the clipboard goes out after a yes; text pastes as usual
                            event.accepted = composerBar.controller.composer.pasteMedia()
                        }
                    }
                    Text {
                        visible: field.length === 0
                        text: Texts.text(L10n, "messageHint")
                        color: Theme.scheme.onSurfaceVariant
                        font: field.font
                    }
                }
            }
            EmojiPopoverButton {  // the field's trailing part; its row is hidden while a recording runs
                id: emojiButton
                anchors.right: parent.right
                anchors.rightMargin: 2
                anchors.bottom: parent.bottom
                anchors.bottomMargin: (44 - height) / 2
                width: emojiButton.iconSize + 16
                height: width
                popover: true
                controller: field
                focusNode: field
                iconSize: composerBar.simple ? 28 : 24
                emojiTooltip: Texts.text(L10n, "emojiButton")
                keyboardTooltip: Texts.text(L10n, "emojiKeyboard")
                searchHint: Texts.text(L10n, "emojiSearch")
                recents: AppWide.emojiRecents
                restingPointer: composerBar.pointerRestsAt
            }
        }
        Item {
            id: sendSlot
            anchors.right: parent.right
            anchors.rightMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            // The send button's size; the microphone stands a little over it on every side. Simple
            // mode's larger ones take a larger slot, so that they stay inside the window.
            readonly property real size: composerBar.simple ? 68 : 44
            // The video-note button widens the slot; the microphone keeps its place.
            width: recordSlot.visible && videoNoteButton.visible ? size + videoNoteButton.width + recordSlot.spacing : size
            height: size
            Rectangle {
                id: sendButton
                objectName: "send"
                visible: composerBar.controller.composer.canSend
                anchors.fill: parent
                radius: width / 2
                gradient: Gradient {
                    orientation: Gradient.Horizontal
                    GradientStop { position: 0; color: Theme.chat.outgoingTop }
                    GradientStop { position: 1; color: Theme.chat.outgoingBottom }
                }
                Accessible.role: Accessible.Button
                Accessible.name: Texts.text(L10n, composerBar.controller.composer.editing.id ? "save" : "send")
                Accessible.onPressAction: composerBar.send()
                TintedIcon {
                    anchors.centerIn: parent
                    size: 22
                    name: composerBar.controller.composer.editing.id ? "done" : "send"
                    tint: "white"
                }
                TapHandler { onTapped: composerBar.send() }
            }
            VideoNoteSlot {  // the recording buttons, while there is nothing to send
                id: recordSlot
                visible: !composerBar.controller.composer.canSend && !composerBar.controller.composer.editing.id
                anchors.right: parent.right
                anchors.rightMargin: (sendSlot.size - micButton.width) / 2
                anchors.verticalCenter: parent.verticalCenter
                VideoNoteButton {
                    id: videoNoteButton
                    anchors.bottom: parent.bottom
                    visible: !!videoNote && AppWide.videoNoteRecording.supported && !composerBar.controller.header.bot
                             && !(composerBar.controller.composer.voice && composerBar.controller.composer.voice.recording)
                    videoNote: composerBar.controller.composer.videoNote
                    simple: composerBar.simple
                }
                Rectangle {  // record a voice note, hands-free
                    id: micButton
                    objectName: "mic"
                    anchors.bottom: parent.bottom
                    visible: !composerBar.controller.composer.canSend && !composerBar.controller.composer.editing.id && !!composerBar.controller.composer.voice
                             && composerBar.controller.composer.voice.available
                    width: composerBar.simple ? 72 : 48
                    height: width
                    radius: width / 2
                    color: Theme.scheme.primary
                    Accessible.role: Accessible.Button
                    Accessible.name: Texts.text(L10n, "recordVoice")
                    TintedIcon { anchors.centerIn: parent; size: 24; name: "mic"; tint: Theme.scheme.onPrimary }
                    HoverHandler { id: micHover }
                    AppToolTip { objectName: "mic-tip"; visible: micHover.hovered; text: micButton.Accessible.name }
                    TapHandler { onTapped: composerBar.controller.composer.voice.startRecording() }
                }
            }
        }
    }
}
