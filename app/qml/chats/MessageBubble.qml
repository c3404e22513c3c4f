import QtQuick
import Orlind.Design
import Orlind.Controls
import Orlind.Chats
import Orlind.Groups 1.0 as Groups
import "ChatTexts.js" as Texts
import Orlind.App

// One message as the conversation shows it: a notice chip for a system line,
// else the bubble with its quote, text, meta row (edited, time, ticks) and,
// for a failed own message, the failed line that retries on tap. Message text
// is shown as plain text: a peer's words never become markup.
Item {
    id: bubble
    property var row: ({})
    property string peerName: ""
    // The sender's name above the text, where a group's thread names who wrote.
    property string senderLabel: ""
    // The name of the own device a device-added notice names, when the notice has none.
    property string deviceName: ""
    property bool simple: false
    property bool motion: true
    property real availableWidth: 400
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

    readonly property bool videoNote: !!row.videoNote && row.videoNote.durationMs !== undefined
    // "poll", "checklist", "contact" or "": the card that stands instead of the bubble.
    readonly property string richKind: !row.system && row.rich && row.rich.kind ? row.rich.kind : ""
    readonly property bool rich: richKind.length > 0
    // A location message stands as its own card instead of the bubble.
    readonly property bool locationKind: !row.system && !!row.location && row.location.lat !== undefined

    readonly property bool outgoing: !!row.outgoing
    // Right to left, outgoing bubbles stand at the left edge with their tail on that side.
    readonly property bool mirrored: LayoutMirroring.enabled
    readonly property bool tailOnLeft: outgoing === mirrored
    readonly property bool failed: !!row.failed
    readonly property real maxWidth: Math.max(120, Math.min(620, availableWidth * (simple ? 0.9 : 0.8)))
    readonly property color textColor: failed ? Theme.scheme.onErrorContainer
                                     : outgoing ? Theme.chat.onOutgoing : Theme.chat.onIncoming
    readonly property color metaColor: Design.alpha(textColor, 0.7)

    // A meeting message stands as its card (app/qml/meetings/MeetingCardBubble.qml).
    readonly property bool meetingKind: !row.system && !row.deleted && !!row.meeting && row.meeting.startsAt !== undefined
    property string chatId: ""

    implicitWidth: row.system ? chip.implicitWidth : meetingKind ? meetingCard.width : rich ? richCard.width : locationKind ? locationCard.width : shape.width
    implicitHeight: row.system ? chip.implicitHeight : meetingKind ? meetingCard.height : rich ? richCard.height : locationKind ? locationCard.height : shape.height

    Loader {
        id: meetingCard
        active: bubble.meetingKind
        visible: active
        anchors.right: bubble.outgoing ? parent.right : undefined
        anchors.left: bubble.outgoing ? undefined : parent.left
        width: Math.max(200, Math.min(460, bubble.availableWidth * (bubble.simple ? 0.92 : 0.82)))
        height: active && item ? (item as Item).implicitHeight : 0
        Component.onCompleted: if (active) setSource("../meetings/MeetingCardBubble.qml", {
            row: Qt.binding(() => bubble.row), chatId: Qt.binding(() => bubble.chatId), simple: Qt.binding(() => bubble.simple),
            showSender: Qt.binding(() => !!bubble.row.senderShown), chatTitle: Qt.binding(() => bubble.peerName),
            width: Qt.binding(() => meetingCard.width) })
    }

    // A structured message's card, from its file with bound properties (as the video note).
    Loader {
        id: richCard
        active: bubble.rich
        visible: active
        anchors.right: bubble.outgoing ? parent.right : undefined
        anchors.left: bubble.outgoing ? undefined : parent.left
        // Its share of the list's width, within its bounds and never wider than the list.
        readonly property bool contact: bubble.richKind === "contact"
        width: Math.min(bubble.availableWidth,
                        Math.max(contact ? 220 : 240,
                                 Math.min(contact ? 360 : 420,
                                          bubble.availableWidth * (bubble.simple ? 0.92 : contact ? 0.78 : 0.82))))
        height: active && item ? (item as Item).implicitHeight : 0
        // The kind of a message never changes, so the file is chosen once.
        Component.onCompleted: {
            if (!active) return
            const common = {
                face: Qt.binding(() => bubble.row.rich || ({})),
                messageId: Qt.binding(() => bubble.row.messageId || ""),
                senderName: Qt.binding(() => !bubble.outgoing && !!bubble.row.senderShown ? bubble.row.senderName || "" : ""),
                simple: Qt.binding(() => bubble.simple),
                width: Qt.binding(() => richCard.width)
            }
            const file = ({ poll: "PollBubble.qml", checklist: "ChecklistBubble.qml",
                            contact: "ContactCardBubble.qml" })[bubble.richKind]
            if (bubble.richKind === "contact") common.rtl = Qt.binding(() => bubble.mirrored)
            setSource(file, common)
        }
        Connections {
            target: richCard.item
            ignoreUnknownSignals: true
            function onVoteAsked(option) { bubble.voteAsked(bubble.row.messageId, option) }
            function onCloseAsked() { bubble.pollCloseAsked(bubble.row.messageId) }
            function onTickAsked(index) { bubble.tickAsked(bubble.row.messageId, index) }
            function onMessageAsked() { bubble.contactMessageAsked(bubble.row.messageId) }
            function onCallAsked() { bubble.contactCallAsked(bubble.row.messageId) }
        }
    }

    Loader {
        id: locationCard
        active: bubble.locationKind
        visible: active
        anchors.right: bubble.outgoing ? parent.right : undefined
        anchors.left: bubble.outgoing ? undefined : parent.left
        // Its share of the width within 220 to 360, and the margins of 10 either side.
        width: 20 + Math.min(Math.max(0, bubble.availableWidth - 20),
                             Math.max(220, Math.min(360, bubble.availableWidth * (bubble.simple ? 0.92 : 0.78))))
        height: active && item ? (item as Item).implicitHeight : 0
        Component.onCompleted: {
            if (!active) return
            setSource("LocationBubble.qml", {
                flow: Qt.binding(() => bubble.locationFlow),
                messageId: Qt.binding(() => bubble.row.messageId || ""),
                own: Qt.binding(() => bubble.outgoing),
                senderName: Qt.binding(() => !!bubble.row.senderShown ? bubble.row.senderName || "" : ""),
                location: Qt.binding(() => bubble.row.location || ({})),
                simple: Qt.binding(() => bubble.simple),
                width: Qt.binding(() => locationCard.width)
            })
        }
    }

    ServiceChip {
        id: chip
        objectName: "notice-" + bubble.row.messageId
        visible: !!bubble.row.system
        anchors.horizontalCenter: parent.horizontalCenter
        text: bubble.row.groupEvent && bubble.row.groupEvent.kind !== undefined
              ? Groups.GroupTexts.eventText(L10n, bubble.row.groupEvent)
              : Texts.noticeText(L10n, bubble.row.noticeKind, bubble.row.noticeActor, bubble.row.noticeSeconds,
                                 bubble.row.noticeOwn, bubble.row.senderName || bubble.peerName,
                                 bubble.row.noticeDevice, bubble.deviceName)
        iconSource: {
            const icon = bubble.row.noticeKind ? Texts.noticeIcon(bubble.row.noticeKind, bubble.row.noticeSeconds) : ""
            if (icon.length === 0 || (bubble.row.groupEvent && bubble.row.groupEvent.kind !== undefined)) return ""
            // a rejected unknown device is a warning, in amber
            const tint = icon === "warning" ? "#FFB300" : chip.foreground.toString()
            return "image://icon/chats/icons/" + icon + "?color=" + tint.substring(1)
        }
        large: bubble.simple
    }

    Item {
        id: shape
        visible: !bubble.row.system && !bubble.rich && !bubble.locationKind && !bubble.meetingKind
        anchors.right: bubble.outgoing ? parent.right : undefined
        anchors.left: bubble.outgoing ? undefined : parent.left
        width: Math.min(bubble.maxWidth, content.implicitWidth + 24 + kBubbleTail)
        height: content.implicitHeight + 14
        readonly property real kBubbleTail: 6

        BubbleOutline {
            objectName: "bubble-" + bubble.row.messageId
            // a video note stands as its own rounded square
            visible: !bubble.videoNote
            anchors.fill: parent
            outgoing: bubble.outgoing
            mirrored: bubble.mirrored
            tail: bubble.row.lastOfRun !== false
            joinsPrevious: bubble.row.firstOfRun === false
            joinsNext: bubble.row.lastOfRun === false
            gradient: bubble.outgoing && !bubble.failed
            gradientStart: bubble.row.highlighted ? Qt.tint(Theme.chat.outgoingTop, "#47ffffff") : Theme.chat.outgoingTop
            gradientEnd: bubble.row.highlighted ? Qt.tint(Theme.chat.outgoingBottom, "#47ffffff") : Theme.chat.outgoingBottom
            fill: {
                const base = bubble.failed ? Theme.scheme.errorContainer : Theme.chat.incomingBubble
                return bubble.row.highlighted ? Qt.tint(base, Design.alpha(Theme.scheme.primary, 0.3)) : base
            }
            sideColor: bubble.outgoing ? "transparent" : Theme.chat.bubbleBorderColor
            sideWidth: bubble.outgoing ? 0 : Theme.chat.bubbleBorderWidth
            shadowAlpha: Theme.chat.shadowAlpha
            Behavior on fill { enabled: bubble.motion; ColorAnimation { duration: 220 } }
        }

        Column {
            id: content
            x: bubble.tailOnLeft ? 12 + shape.kBubbleTail : 12
            y: 7
            width: shape.width - 24 - shape.kBubbleTail
            spacing: 4

            Text {  // the sender
                objectName: "sender-" + bubble.row.messageId
                visible: bubble.senderLabel.length > 0
                width: parent.width
                text: bubble.senderLabel
                textFormat: Text.PlainText
                font: Texts.font(Theme.text.labelLarge, Font.DemiBold)
                color: bubble.outgoing ? Theme.chat.onOutgoing : Theme.scheme.primary
                elide: Text.ElideRight
                maximumLineCount: 1
            }
            Rectangle {  // the quote
                id: quote
                objectName: "reply-quote-" + bubble.row.messageId
                visible: (bubble.row.replyId || "").length > 0
                width: parent.width
                implicitWidth: Math.min(bubble.maxWidth - 30, Math.max(quoteAuthor.implicitWidth, quoteLine.implicitWidth) + 16)
                height: visible ? quoteColumn.implicitHeight + 8 : 0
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
                        text: (bubble.row.replyText || "").length > 0 ? bubble.row.replyText : Texts.text(L10n, "messageDeleted")
                        font: Texts.font(Theme.text.bodySmall, -1, (bubble.row.replyText || "").length === 0)
                        color: bubble.textColor
                        maximumLineCount: 2
                        elide: Text.ElideRight
                        wrapMode: Text.Wrap
                    }
                }
                TapHandler { onTapped: bubble.quoteTapped(bubble.row.replyId) }
            }

            ViewOnceFace {  // a view-once message, in place of its media and text
                visible: !!bubble.row.viewOnce && !!bubble.row.viewOnce.titleKey
                height: visible ? implicitHeight : 0
                info: bubble.row.viewOnce || ({})
                messageId: bubble.row.messageId || ""
                outgoing: bubble.outgoing
                textColor: bubble.textColor
                onOpenAsked: bubble.viewOnceAsked(bubble.row.messageId)
            }

            MediaBox {  // a photo or video
                id: mediaBox
                visible: !!bubble.row.media && !!bubble.row.media.width
                height: visible ? implicitHeight : 0
                implicitHeight: (bubble.row.media || {}).height || 0
                media: bubble.row.media || ({})
                // only the shown view carries the button, so its key names one item
                transfer: visible ? (bubble.row.transfer || ({})) : ({})
                messageId: bubble.row.messageId || ""
                outgoing: bubble.outgoing
                motion: bubble.motion
                onTapped: bubble.mediaTapped(bubble.row.messageId)
                onTransferTapped: bubble.transferTapped(bubble.row.messageId)
            }

            VoiceAttachment {  // a voice note
                visible: !!bubble.row.voice && bubble.row.voice.durationMs !== undefined
                width: visible ? Math.min(implicitWidth, bubble.maxWidth - 24 - shape.kBubbleTail) : 0
                height: visible ? implicitHeight : 0
                voice: bubble.voice
                note: bubble.row.voice || ({})
                transfer: visible ? (bubble.row.transfer || ({})) : ({})
                messageId: bubble.row.messageId || ""
                outgoing: bubble.outgoing
                simple: bubble.simple
                motion: bubble.motion
                textColor: bubble.textColor
                onTransferTapped: bubble.transferTapped(bubble.row.messageId)
            }

            Loader {  // a video note: its player exists only while the bubble does
                id: videoNote
                active: bubble.videoNote
                visible: active
                height: active && item ? (item as VideoNoteBubble).implicitHeight : 0
                // From its file with bound properties: a Loader cannot instantiate a
                // component bound to this file's scope.
                Component.onCompleted: setSource("VideoNoteBubble.qml", {
                    note: Qt.binding(() => bubble.row.videoNote || ({})),
                    transfer: Qt.binding(() => bubble.row.transfer || ({})),
                    voice: Qt.binding(() => bubble.voice),
                    messageId: Qt.binding(() => bubble.row.messageId || ""),
                    outgoing: Qt.binding(() => bubble.outgoing),
                    simple: Qt.binding(() => bubble.simple),
                    motion: Qt.binding(() => bubble.motion),
                    screenWidth: Qt.binding(() => bubble.availableWidth),
                    metaRow: Qt.binding(() => bubble.row)
                })
                Connections {
                    target: videoNote.item
                    function onOpenAsked() { bubble.mediaTapped(bubble.row.messageId) }
                    function onDownloadAsked() { bubble.downloadAsked(bubble.row.messageId) }
                    function onTransferTapped() { bubble.transferTapped(bubble.row.messageId) }
                }
            }

            MusicAttachment {  // a downloaded audio file plays in place
                readonly property var file0: bubble.row.file || ({})
                visible: !!file0.local && (file0.mime || "").indexOf("audio/") === 0
                height: visible ? implicitHeight : 0
                voice: bubble.voice
                file: file0
                messageId: bubble.row.messageId || ""
                outgoing: bubble.outgoing
                textColor: bubble.textColor
                onSaveAsked: bubble.saveAsked(bubble.row.messageId)
            }

            Row {  // a file: its glyph, name and size
                id: fileRow
                readonly property var file: bubble.row.file || ({})
                objectName: "media-" + bubble.row.messageId
                visible: !!file.mime && !(!!file.local && file.mime.indexOf("audio/") === 0 && !!bubble.voice)
                height: visible ? implicitHeight : 0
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
                    transfer: fileRow.visible ? (bubble.row.transfer || ({})) : ({})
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
                              : (fileRow.file.local ? Texts.text(L10n, "fileTapToOpen") : "")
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

            MetaFlow {
                id: flow
                visible: !bubble.videoNote  // a video note carries its meta row on the square
                maxWidth: bubble.maxWidth - 24 - shape.kBubbleTail
                TextEdit {
                    objectName: bubble.row.deleted ? "deleted-" + bubble.row.messageId : "text-" + bubble.row.messageId
                    readOnly: true
                    selectByMouse: false
                    activeFocusOnPress: false
                    textFormat: TextEdit.PlainText
                    wrapMode: TextEdit.Wrap
                    text: bubble.row.deleted ? Texts.text(L10n, "messageDeleted")
                        : (bubble.row.viewOnce && bubble.row.viewOnce.titleKey) ? "" : (bubble.row.text || "")
                    font: Texts.font(Theme.tokens.messageText, -1, !!bubble.row.deleted)
                    color: bubble.textColor
                    // A screen reader reads the message's words.
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
                Row {
                    spacing: 4
                    Text {
                        objectName: "edited-" + bubble.row.messageId
                        visible: !!bubble.row.edited
                        text: Texts.text(L10n, "edited")
                        font: Theme.text.labelSmall
                        color: bubble.metaColor
                    }
                    ExpiryGlyph {
                        anchors.verticalCenter: parent.verticalCenter
                        visible: !!bubble.row.expires
                        messageId: bubble.row.messageId || ""
                        // Only a mark that shows counts down.
                        expiresAt: bubble.row.expires && bubble.row.expiresAt ? bubble.row.expiresAt : new Date(NaN)
                        color: bubble.metaColor
                        size: bubble.simple ? 16 : 14
                    }
                    Text {
                        textFormat: Text.PlainText
                        text: bubble.row.timeText || ""
                        font: Theme.text.labelSmall
                        color: bubble.metaColor
                    }
                    StatusTicks {
                        visible: bubble.outgoing && !bubble.row.deleted
                        objectName: "status-" + (bubble.row.status || "") + "-" + bubble.row.messageId
                        status: bubble.row.status || "sending"
                        color: bubble.metaColor
                        readColor: Theme.chat.outgoingRead
                        asText: bubble.simple
                        size: 15
                    }
                }
            }

            Text {
                visible: bubble.failed
                text: Texts.text(L10n, "statusFailed")
                font: Theme.text.bodySmall
                color: bubble.textColor
            }
        }

        TapHandler {
            enabled: bubble.failed
            objectName: "retry-" + bubble.row.messageId
            onTapped: bubble.retryAsked(bubble.row.messageId)
        }
    }
}
