pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Orlind.Base
import Orlind.Design
import Orlind.Controls
import Orlind.Chats

// One message as the conversation shows it: a notice chip for a system line,
// else the bubble with its quote, text, meta row (edited, time, ticks) and,
// for a failed own message, the failed line that retries on tap. Message text
// is shown as plain text: a peer's words never become markup. What the bubble is made of, its
// side, its widest width and its colours come from its row in C++ (message_bubble_base.h).
MessageBubbleBase {
    id: bubble
    property string peerName: ""
    // The sender's name above the text, where a group's thread names who wrote.
    property string senderLabel: ""
    // The name of the own device a device-added notice names, when the notice has none.
    property string deviceName: ""
    // That own device was on the account before this one.
    property bool deviceEarlier: false
    property bool motion: true
    // The page's voice controller: plays voice notes and formats their times.
    property var voice: null
    // The page's locations: the faces and maps of location messages.
    property LocationFlow locationFlow: null
    signal retryAsked(string messageId)
    signal quoteTapped(string messageId)
    signal mediaTapped(string messageId)
    signal transferTapped(string messageId)
    signal saveAsked(string messageId)
    signal viewOnceAsked(string messageId)
    signal downloadAsked(string messageId)
    // A poll, checklist or contact card's bubble asks these.
    signal voteAsked(string messageId, int option)
    signal pollCloseAsked(string messageId)
    signal tickAsked(string messageId, int index)
    signal contactMessageAsked(string messageId)
    signal contactCallAsked(string messageId)
    signal botButtonAsked(string messageId, string buttonId)
    // The bot button pressed under each message whose answer is awaited: message id to button id.
    property var botPending: ({})

    // Right to left, outgoing bubbles stand at the left edge with their tail on that side.
    readonly property bool mirrored: LayoutMirroring.enabled
    readonly property bool tailOnLeft: outgoing === mirrored
    // The message text's face, made once per bubble rather than at each message a reused row
    // shows (a deleted message's slanted face only for one).
    readonly property font textFont: Texts.font(Theme.tokens.messageText, -1, false)

    property string chatId: ""

    implicitWidth: alone.active ? (alone.item ? alone.item.implicitWidth : 0) : shape.width
    implicitHeight: alone.active ? (alone.item ? alone.item.implicitHeight : 0) : shape.height

    // Where a part of `w` wide stands: own messages at the end edge (the left one right to
    // left). By its x, not by anchoring one edge or the other: a row given another message
    // would hold both anchors for a moment and keep the stretched width.
    function sideX(w) {
        return outgoing !== mirrored ? width - w : 0
    }

    // A card's share of the list's width, within its bounds and never wider than the list.
    function cardWidth(least, most, share) {
        return Math.min(availableWidth, Math.max(least, Math.min(most, availableWidth * (simple ? 0.92 : share))))
    }

    // Each kind of message has its own part, made only for the messages of that kind: a row
    // made for a text message carries none of the others. The cards that stand instead of the
    // bubble (a meeting, poll, checklist, contact or location) and a system line's notice are
    // made in one part, which a message of none of those kinds leaves empty.
    RowPart {
        id: alone
        active: !!bubble.row.system || bubble.card !== MessageParts.NoCard
        width: bubble.width
        height: item ? item.implicitHeight : 0
        fill: true
        component: Component {
            Item {
                readonly property Item card: meetingCard.active ? meetingCard : pollCard.active ? pollCard
                                           : checklistCard.active ? checklistCard : contactCard.active ? contactCard
                                           : locationCard.active ? locationCard : null
                implicitWidth: chip.active ? chip.implicitWidth : card ? card.width : 0
                implicitHeight: chip.active ? chip.implicitHeight : card ? card.height : 0

                // The card of a meeting (ChatCards), made with the bubble's values: it reads its
                // chat as it is made.
                ComponentSlot {
                    id: meetingCard
                    active: bubble.card === MessageParts.MeetingCard && ChatCards.meetingCard !== null
                    visible: active
                    x: bubble.sideX(width)
                    width: bubble.cardWidth(200, 460, 0.82)
                    height: item ? item.implicitHeight : 0
                    fill: true
                    component: ChatCards.meetingCard
                    properties: ({ row: bubble.row, chatId: bubble.chatId, simple: bubble.simple,
                                   showSender: !!bubble.row.senderShown, chatTitle: bubble.peerName })
                }
                Binding { target: meetingCard.item; property: "row"; value: bubble.row; when: meetingCard.item !== null }
                Binding { target: meetingCard.item; property: "chatId"; value: bubble.chatId; when: meetingCard.item !== null }
                Binding { target: meetingCard.item; property: "simple"; value: bubble.simple; when: meetingCard.item !== null }
                Binding {
                    target: meetingCard.item
                    property: "showSender"
                    value: !!bubble.row.senderShown
                    when: meetingCard.item !== null
                }
                Binding { target: meetingCard.item; property: "chatTitle"; value: bubble.peerName; when: meetingCard.item !== null }

                RowPart {
                    id: pollCard
                    active: bubble.card === MessageParts.PollCard
                    x: bubble.sideX(width)
                    width: bubble.cardWidth(240, 420, 0.82)
                    height: item ? item.implicitHeight : 0
                    fill: true
                    component: Component {
                        PollBubble {
                            face: bubble.row.rich || ({})
                            messageId: bubble.row.messageId || ""
                            senderName: !bubble.outgoing && !!bubble.row.senderShown ? bubble.row.senderName || "" : ""
                            simple: bubble.simple
                            onVoteAsked: (option) => bubble.voteAsked(bubble.row.messageId, option)
                            onCloseAsked: bubble.pollCloseAsked(bubble.row.messageId)
                        }
                    }
                }

                RowPart {
                    id: checklistCard
                    active: bubble.card === MessageParts.ChecklistCard
                    x: bubble.sideX(width)
                    width: bubble.cardWidth(240, 420, 0.82)
                    height: item ? item.implicitHeight : 0
                    fill: true
                    component: Component {
                        ChecklistBubble {
                            face: bubble.row.rich || ({})
                            messageId: bubble.row.messageId || ""
                            senderName: !bubble.outgoing && !!bubble.row.senderShown ? bubble.row.senderName || "" : ""
                            simple: bubble.simple
                            onTickAsked: (index) => bubble.tickAsked(bubble.row.messageId, index)
                        }
                    }
                }

                RowPart {
                    id: contactCard
                    active: bubble.card === MessageParts.ContactCard
                    x: bubble.sideX(width)
                    width: bubble.cardWidth(220, 360, 0.78)
                    height: item ? item.implicitHeight : 0
                    fill: true
                    component: Component {
                        ContactCardBubble {
                            face: bubble.row.rich || ({})
                            messageId: bubble.row.messageId || ""
                            senderName: !bubble.outgoing && !!bubble.row.senderShown ? bubble.row.senderName || "" : ""
                            simple: bubble.simple
                            rtl: bubble.mirrored
                            onMessageAsked: bubble.contactMessageAsked(bubble.row.messageId)
                            onCallAsked: bubble.contactCallAsked(bubble.row.messageId)
                        }
                    }
                }

                RowPart {
                    id: locationCard
                    active: bubble.card === MessageParts.LocationCard
                    x: bubble.sideX(width)
                    // Its share of the width within 220 to 360, and the margins of 10 either side.
                    width: 20 + Math.min(Math.max(0, bubble.availableWidth - 20),
                                         Math.max(220, Math.min(360, bubble.availableWidth * (bubble.simple ? 0.92 : 0.78))))
                    height: item ? item.implicitHeight : 0
                    fill: true
                    component: Component {
                        LocationBubble {
                            flow: bubble.locationFlow
                            messageId: bubble.row.messageId || ""
                            own: bubble.outgoing
                            senderName: !!bubble.row.senderShown ? bubble.row.senderName || "" : ""
                            location: bubble.row.location || ({})
                            simple: bubble.simple
                        }
                    }
                }

                RowPart {
                    id: chip
                    active: !!bubble.row.system
                    anchors.horizontalCenter: parent.horizontalCenter
                    component: Component {
                        ServiceChip {
                            id: notice
                            objectName: "notice-" + bubble.row.messageId
                            text: bubble.row.groupEvent && bubble.row.groupEvent.kind !== undefined
                                  ? GroupTexts.eventText(L10n.live, bubble.row.groupEvent)
                                  : ChatTexts.noticeText(L10n, bubble.row.noticeKind, bubble.row.noticeActor, bubble.row.noticeSeconds,
                                                     bubble.row.noticeOwn, bubble.row.senderName || bubble.peerName,
                                                     bubble.row.noticeDevice, bubble.deviceName, bubble.deviceEarlier)
                            iconSource: {
                                const icon = bubble.row.noticeKind ? ChatTexts.noticeIcon(bubble.row.noticeKind, bubble.row.noticeSeconds) : ""
                                if (icon.length === 0 || (bubble.row.groupEvent && bubble.row.groupEvent.kind !== undefined)) return ""
                                // a rejected unknown device is a warning, in amber
                                const tint = icon === "warning" ? "#FFB300" : notice.foreground.toString()
                                return "image://icon/chats/icons/" + icon + "?color=" + tint.substring(1)
                            }
                            large: bubble.simple
                            // A group's move to a new chat opens that chat.
                            readonly property string movedTo: bubble.row.groupEvent && bubble.row.groupEvent.kind !== undefined
                                                              ? GroupTexts.movedToLocation(bubble.row.groupEvent) : ""
                            link: movedTo.length > 0
                            // The chip's words are what a screen reader says of the notice.
                            Accessible.role: Accessible.StaticText
                            Accessible.name: notice.text

                            AbstractButton {
                                objectName: "notice-open-" + bubble.row.messageId
                                visible: notice.link
                                anchors.fill: parent
                                focusPolicy: Qt.StrongFocus
                                Accessible.role: Accessible.Link
                                Accessible.name: notice.text
                                onClicked: AppWide.router.go(notice.movedTo)
                            }
                        }
                    }
                }
            }
        }
    }

    Item {
        id: shape
        visible: !alone.active
        x: bubble.sideX(width)
        width: Math.min(bubble.maxWidth, content.implicitWidth + 24 + kBubbleTail)
        height: content.implicitHeight + 14
        readonly property real kBubbleTail: 6

        BubbleOutline {
            // Its side, run, state and colours read from the row and the theme in C++, and named
            // "bubble-<id>" there (bubble_outline.h): a reused row evaluates none of them here.
            row: bubble.row
            // a video note stands as its own rounded square
            visible: !bubble.videoNote
            anchors.fill: parent
            mirrored: bubble.mirrored
            fillMotion: bubble.motion
        }

        Column {
            id: content
            x: bubble.tailOnLeft ? 12 + shape.kBubbleTail : 12
            y: 7
            width: shape.width - 24 - shape.kBubbleTail
            spacing: 4

            // What stands above the words (the sender, the quote, the attachment), made in one
            // part for a message that has any of them.
            RowPart {
                active: bubble.senderLabel.length > 0 || !!bubble.row.replyId || bubble.hasAttachment
                component: Component {
                    Column {
                        spacing: content.spacing

                        RowPart {  // the sender
                            active: bubble.senderLabel.length > 0
                            width: content.width
                            component: Component {
                                Text {
                                    width: parent.width
                                    objectName: "sender-" + bubble.row.messageId
                                    text: bubble.senderLabel
                                    textFormat: Text.PlainText
                                    font: Texts.font(Theme.text.labelLarge, Font.DemiBold)
                                    color: bubble.outgoing ? Theme.chat.onOutgoing : Theme.scheme.primary
                                    elide: Text.ElideRight
                                    maximumLineCount: 1
                                }
                            }
                        }
                        RowPart {  // the quote
                            active: !!bubble.row.replyId
                            width: content.width
                            component: Component {
                                Rectangle {
                                    objectName: "reply-quote-" + bubble.row.messageId
                                    width: parent.width
                                    implicitWidth: Math.min(bubble.maxWidth - 30, Math.max(quoteAuthor.implicitWidth, quoteLine.implicitWidth) + 16)
                                    height: quoteColumn.implicitHeight + 8
                                    radius: 6
                                    color: Design.alpha(bubble.outgoing ? "white" : Theme.scheme.primary, 0.12)
                                    Rectangle { width: 3; height: parent.height; radius: 1.5; color: bubble.outgoing ? "white" : Theme.scheme.primary }
                                    Column {
                                        id: quoteColumn
                                        x: 10
                                        y: 4
                                        width: parent.width - 14
                                        Text {
                                            id: quoteAuthor
                                            textFormat: Text.PlainText
                                            width: parent.width
                                            text: bubble.row.replyOwn ? Texts.text(L10n, "you") : bubble.peerName
                                            font: Texts.font(Theme.text.bodySmall, Font.Bold)
                                            color: bubble.outgoing ? "white" : Theme.scheme.primary
                                            elide: Text.ElideRight
                                        }
                                        Text {
                                            id: quoteLine
                                            width: parent.width
                                            textFormat: Text.PlainText
                                            readonly property string words: (bubble.row.replyText || "").length > 0 ? bubble.row.replyText : Texts.text(L10n, "messageDeleted")
                                            text: Design.drawnText(words)
                                            Accessible.name: words
                                            font: Texts.font(Theme.text.bodySmall, -1, (bubble.row.replyText || "").length === 0)
                                            color: bubble.textColor
                                            maximumLineCount: 2
                                            elide: Text.ElideRight
                                            wrapMode: Text.Wrap
                                        }
                                    }
                                    TapHandler { onTapped: bubble.quoteTapped(bubble.row.replyId) }
                                }
                            }
                        }

                        // The message's attachment: a view-once face, a photo or video, a voice or video note,
                        // an audio file or another file. Their parts are made in one, for a message that has
                        // any of them.
                        RowPart {
                            active: bubble.hasAttachment
                            component: Component {
                                Column {
                                    id: attachments
                                    // The attachment's maps, read once for its parts.
                                    readonly property var media: bubble.row.media
                                    readonly property var voice: bubble.row.voice
                                    readonly property var file: bubble.row.file
                                    spacing: content.spacing

                                RowPart {  // a view-once message, in place of its media and text
                                    active: (bubble.parts & MessageParts.ViewOnceFace) !== 0
                                    component: Component {
                                        ViewOnceFace {
                                            info: bubble.row.viewOnce || ({})
                                            messageId: bubble.row.messageId || ""
                                            outgoing: bubble.outgoing
                                            textColor: bubble.textColor
                                            onOpenAsked: bubble.viewOnceAsked(bubble.row.messageId)
                                        }
                                    }
                                }

                                RowPart {  // a photo or video
                                    active: !!attachments.media && !!attachments.media.width
                                    component: Component {
                                        MediaBox {
                                            media: bubble.row.media || ({})
                                            transfer: bubble.row.transfer || ({})
                                            messageId: bubble.row.messageId || ""
                                            outgoing: bubble.outgoing
                                            motion: bubble.motion
                                            onTapped: bubble.mediaTapped(bubble.row.messageId)
                                            onTransferTapped: bubble.transferTapped(bubble.row.messageId)
                                        }
                                    }
                                }

                                RowPart {  // a voice note
                                    active: !!attachments.voice && attachments.voice.durationMs !== undefined
                                    component: Component {
                                        VoiceAttachment {
                                            width: Math.min(implicitWidth, bubble.maxWidth - 24 - shape.kBubbleTail)
                                            voice: bubble.voice
                                            note: bubble.row.voice || ({})
                                            transfer: bubble.row.transfer || ({})
                                            messageId: bubble.row.messageId || ""
                                            outgoing: bubble.outgoing
                                            simple: bubble.simple
                                            motion: bubble.motion
                                            textColor: bubble.textColor
                                            onTransferTapped: bubble.transferTapped(bubble.row.messageId)
                                        }
                                    }
                                }

                                RowPart {  // a video note: its player exists only while the bubble does
                                    active: bubble.videoNote
                                    height: item ? item.implicitHeight : 0
                                    component: Component {
                                        VideoNoteBubble {
                                            note: bubble.row.videoNote || ({})
                                            transfer: bubble.row.transfer || ({})
                                            voice: bubble.voice
                                            messageId: bubble.row.messageId || ""
                                            outgoing: bubble.outgoing
                                            simple: bubble.simple
                                            motion: bubble.motion
                                            screenWidth: bubble.availableWidth
                                            metaRow: bubble.row
                                            onOpenAsked: bubble.mediaTapped(bubble.row.messageId)
                                            onDownloadAsked: bubble.downloadAsked(bubble.row.messageId)
                                            onTransferTapped: bubble.transferTapped(bubble.row.messageId)
                                        }
                                    }
                                }

                                RowPart {  // a downloaded audio file plays in place
                                    active: !!attachments.file && !!attachments.file.local && (attachments.file.mime || "").indexOf("audio/") === 0
                                    component: Component {
                                        MusicAttachment {
                                            voice: bubble.voice
                                            file: attachments.file || ({})
                                            messageId: bubble.row.messageId || ""
                                            outgoing: bubble.outgoing
                                            textColor: bubble.textColor
                                            onSaveAsked: bubble.saveAsked(bubble.row.messageId)
                                        }
                                    }
                                }

                                RowPart {  // a file: its glyph, name and size
                                    active: !!attachments.file && !!attachments.file.mime
                                            && !(!!attachments.file.local && attachments.file.mime.indexOf("audio/") === 0 && !!bubble.voice)
                                    component: Component {
                                        Row {
                                            id: fileRow
                                            readonly property var file: attachments.file || ({})
                                            objectName: "media-" + bubble.row.messageId
                                            TapHandler {  // the button takes its own taps
                                                onTapped: (point) => {
                                                    if (fileTransfer.visible && fileTransfer.contains(fileTransfer.mapFromItem(fileRow, point.position)))
                                                        return
                                                    if (fileSave.visible && fileSave.contains(fileSave.mapFromItem(fileRow, point.position)))
                                                        return
                                                    bubble.mediaTapped(bubble.row.messageId)
                                                }
                                            }
                                            spacing: 10
                                            TransferButton {
                                                id: fileTransfer
                                                size: 40
                                                transfer: bubble.row.transfer || ({})
                                                messageId: bubble.row.messageId || ""
                                                outgoing: bubble.outgoing
                                                motion: bubble.motion
                                                onTapped: bubble.transferTapped(bubble.row.messageId)
                                            }
                                            Rectangle {
                                                visible: !fileTransfer.visible
                                                width: 40
                                                height: 40
                                                radius: 20
                                                color: bubble.outgoing ? Design.alpha("white", 0.25) : Theme.scheme.primary
                                                TintedIcon {
                                                    anchors.centerIn: parent
                                                    size: 22
                                                    name: ({image: "image", movie: "movie", music: "music", pdf: "pdf", archive: "folder_zip"})[fileRow.file.glyph] || "file"
                                                    tint: bubble.outgoing ? "white" : Theme.scheme.onPrimary
                                                }
                                            }
                                            Column {
                                                anchors.verticalCenter: parent.verticalCenter
                                                width: Math.min(implicitWidth, bubble.maxWidth - 90)
                                                Text {
                                                    width: Math.min(implicitWidth, bubble.maxWidth - 90)
                                                    text: fileRow.file.name || Texts.text(L10n, "kindFile")
                                                    textFormat: Text.PlainText
                                                    color: bubble.textColor
                                                    font: Theme.text.bodyMedium
                                                    wrapMode: Text.Wrap
                                                    maximumLineCount: 2
                                                    elide: Text.ElideRight
                                                }
                                                Text {
                                                    textFormat: Text.PlainText
                                                    objectName: "file-size-" + bubble.row.messageId
                                                    text: fileRow.file.size >= 1
                                                          ? L10n.live.format(fileRow.file.sizeKey, [fileRow.file.sizeKey === "sizeBytes" ? Number(fileRow.file.sizeValue) : fileRow.file.sizeValue])
                                                          : (fileRow.file.local ? Texts.text(L10n, "fileTapToOpenDesktop") : "")
                                                    color: bubble.metaColor
                                                    font: Theme.text.bodySmall
                                                }
                                            }
                                            IconButton {
                                                id: fileSave
                                                objectName: "media-save-" + bubble.row.messageId
                                                visible: !!fileRow.file.local
                                                anchors.verticalCenter: parent.verticalCenter
                                                width: visible ? 36 : 0
                                                height: 36
                                                padding: 6
                                                icon.source: "image://icon/chats/icons/save?color=" + bubble.textColor.toString().substring(1)
                                                Accessible.name: Texts.text(L10n, "attachmentSave")
                                                AppToolTip { text: Texts.text(L10n, "attachmentSave"); visible: fileSave.hovered }
                                                onClicked: bubble.saveAsked(bubble.row.messageId)
                                            }
                                        }
                                    }
                                }
                                }
                            }
                        }
                    }
                }
            }

            MetaFlow {
                id: flow
                visible: !bubble.videoNote  // a video note carries its meta row on the square
                maxWidth: bubble.maxWidth - 24 - shape.kBubbleTail
                // Read-only words: a Text lays them out once, with no document or cursor behind.
                Text {
                    RowName.row: bubble.row
                    RowName.prefix: bubble.row.deleted ? "deleted-" : "text-"
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    readonly property string words: bubble.row.deleted ? Texts.text(L10n, "messageDeleted")
                        : (bubble.parts & MessageParts.ViewOnceFace) ? "" : (bubble.row.text || "")
                    // Keycaps drawn whole by the emoji font.
                    text: Design.drawnText(words)
                    font: bubble.row.deleted ? Texts.font(Theme.tokens.messageText, -1, true) : bubble.textFont
                    color: bubble.textColor
                    // A screen reader reads the message's words as written.
                    Accessible.role: Accessible.StaticText
                    Accessible.name: words
                }
                Row {
                    spacing: 4
                    // Before the time: the edited mark and the disappearing timer, made in one part
                    // for a message that has either.
                    RowPart {
                        active: !!bubble.row.edited || !!bubble.row.expires
                        anchors.verticalCenter: parent.verticalCenter
                        component: Component {
                            Row {
                                spacing: 4
                                RowPart {
                                    active: !!bubble.row.edited
                                    component: Component {
                                        Text {
                                            objectName: "edited-" + bubble.row.messageId
                                            text: Texts.text(L10n, "edited")
                                            font: Theme.text.labelSmall
                                            color: bubble.metaColor
                                        }
                                    }
                                }
                                RowPart {
                                    active: !!bubble.row.expires
                                    anchors.verticalCenter: parent.verticalCenter
                                    component: Component {
                                        ExpiryGlyph {
                                            messageId: bubble.row.messageId || ""
                                            // Only a mark that shows counts down.
                                            expiresAt: bubble.row.expiresAt ? bubble.row.expiresAt : new Date(NaN)
                                            color: bubble.metaColor
                                            size: bubble.simple ? 16 : 14
                                        }
                                    }
                                }
                            }
                        }
                    }
                    // The time and an own message's ticks, drawn in C++ (message_meta.h).
                    MessageMeta {
                        row: bubble.row
                        ticks: bubble.outgoing && !bubble.simple && !bubble.row.deleted
                        font: Theme.text.labelSmall
                        color: bubble.metaColor
                        readColor: Theme.chat.outgoingRead
                        mirrored: bubble.mirrored
                        l10n: L10n
                    }
                    RowPart {  // in the simple look, the status in words
                        active: bubble.simple && bubble.outgoing && !bubble.row.deleted
                        component: Component {
                            StatusTicks {
                                objectName: "status-" + (bubble.row.status || "") + "-" + bubble.row.messageId
                                status: bubble.row.status || "sending"
                                color: bubble.metaColor
                                readColor: Theme.chat.outgoingRead
                                asText: true
                                size: 15
                            }
                        }
                    }
                }
            }

            // Under the words: a bot's buttons and the failed line, made in one part for a
            // message that has either.
            RowPart {
                active: bubble.failed || bubble.hasBotButtons
                component: Component {
                    Column {
                        spacing: content.spacing

                        RowPart {  // a bot's buttons under its message
                            active: bubble.hasBotButtons
                            width: content.width
                            component: Component {
                                BotButtons {
                                    width: parent.width
                                    messageId: bubble.row.messageId || ""
                                    buttons: bubble.row.botButtons || []
                                    pending: bubble.botPending[bubble.row.messageId] || ""
                                    simple: bubble.simple
                                    onPressAsked: (id) => bubble.botButtonAsked(bubble.row.messageId, id)
                                }
                            }
                        }

                        RowPart {
                            active: bubble.failed
                            component: Component {
                                Text {
                                    text: Texts.text(L10n, "statusFailedDesktop")
                                    font: Theme.text.bodySmall
                                    color: bubble.textColor
                                    // A tap anywhere on a failed message's bubble sends it again: made
                                    // with the failed line, under the bubble's parts.
                                    Item {
                                        parent: shape
                                        anchors.fill: parent
                                        z: -1
                                        TapHandler {
                                            // off at once when the row is given a sent message
                                            enabled: bubble.failed
                                            RowName.row: bubble.row
                                            RowName.prefix: "retry-"
                                            onTapped: bubble.retryAsked(bubble.row.messageId)
                                        }
                                    }
                                }
                            }
                        }
                    }
                }
            }
        }
    }
}
