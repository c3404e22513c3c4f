import QtQuick
import Orlind.Base
import Orlind.Design
import Orlind.Chats
import Orlind.Controls

// The delivery state of an own message: a clock, one tick, two ticks, two
// ticks in the read colour, or the error mark; words in simple mode.
Item {
    id: root
    property string status: "sending"
    property color color: Theme.scheme.onSurfaceVariant
    property color readColor: Theme.chat.outgoingRead
    property bool asText: false
    property real size: 16
    objectName: "status-" + status
    implicitWidth: asText ? words.implicitWidth : (status === "read" ? size * 1.06 : size)
    implicitHeight: asText ? words.implicitHeight : size
    Accessible.name: ChatTexts.statusLabel(L10n, status)

    Text {
        id: words
        textFormat: Text.PlainText
        visible: root.asText
        // Laid out only where it shows: a hidden text is laid out all the same.
        text: root.asText ? ChatTexts.statusLabel(L10n, root.status) : ""
        font.pixelSize: 12
        font.weight: root.status === "read" ? Font.Bold : Font.Medium
        color: root.status === "read" ? root.readColor : root.color
    }
    TintedIcon {
        visible: !root.asText
        size: root.size
        opacity: root.status === "failed" || root.status === "read" ? 1 : 0.85
        name: root.status === "failed" ? "error_outline"
            : root.status === "sending" ? "clock"
            : root.status === "sent" ? "done" : "done_all"
        tint: root.status === "read" ? root.readColor : root.color
    }
    TintedIcon {
        // Its own condition, not `visible` (which is also false while the row is hidden): no
        // picture to fetch for a message that is not read.
        readonly property bool shown: !root.asText && root.status === "read"
        visible: shown
        x: root.size * 0.06
        size: root.size
        name: shown ? "done_all" : ""
        tint: root.readColor
    }
}
