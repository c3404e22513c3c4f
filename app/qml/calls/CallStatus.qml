import QtQuick
import Orlind.Design

// The status line of the call, or the running call time while the call runs unheld.
Item {
    id: status
    property var call
    property var l10n
    property color color
    property font font
    property int horizontalAlignment: Text.AlignLeft
    function t(key) { return status.l10n && typeof status.l10n[key] === "string" ? status.l10n[key] : "" }
    implicitWidth: status.call.timerShown ? timer.implicitWidth : line.implicitWidth
    implicitHeight: status.call.timerShown ? timer.implicitHeight : line.implicitHeight
    height: implicitHeight

    Text {
        id: line
        textFormat: Text.PlainText
        objectName: "call-status"
        visible: !status.call.timerShown
        width: parent.width
        horizontalAlignment: status.horizontalAlignment
        elide: Text.ElideRight
        text: status.t(status.call.statusKey)
        color: status.color
        font: status.font
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }
    CallTimerText {
        id: timer
        visible: status.call.timerShown
        width: parent.width
        horizontalAlignment: status.horizontalAlignment
        start: status.call.connectedAtMs
        clock: status.call
        color: status.color
        font: status.font
    }
}
