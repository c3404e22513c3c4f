import QtQuick
import Orlind.Base
import Orlind.Design

// A video note's meta row (edited, expiry, time and ticks), white on the note's dark chip.
Row {
    id: meta
    property var row: ({})
    property bool outgoing: false
    property bool simple: false
    spacing: 4
    Text {
        visible: !!meta.row.edited
        text: Texts.text(L10n, "edited")
        font: Theme.text.labelSmall
        color: "white"
    }
    ExpiryGlyph {
        anchors.verticalCenter: parent.verticalCenter
        visible: !!meta.row.expires
        messageId: meta.row.messageId || ""
        expiresAt: meta.row.expires && meta.row.expiresAt ? meta.row.expiresAt : new Date(NaN)
        color: "white"
        size: meta.simple ? 16 : 14
    }
    Text {
        textFormat: Text.PlainText
        objectName: "video-note-sent-at-" + meta.row.messageId
        text: meta.row.timeText || ""
        font: Theme.text.labelSmall
        color: "white"
    }
    StatusTicks {
        visible: meta.outgoing && !meta.row.deleted
        objectName: "video-note-status-" + (meta.row.status || "") + "-" + meta.row.messageId
        status: meta.row.status || "sending"
        color: "white"
        readColor: Theme.chat.outgoingRead
        asText: meta.simple
        size: 15
    }
}
