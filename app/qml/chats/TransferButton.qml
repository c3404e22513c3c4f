import QtQuick
import QtQuick.Controls
import Orlind.Base
import Orlind.Design
import Orlind.Controls

// The round transfer control of an attachment: preparing, retry, cancel with
// its progress ring, or download. `transfer` is the row's transfer map (empty
// when there is nothing to show).
Item {
    id: button
    property var transfer: ({})
    property string messageId: ""
    property bool overMedia: false
    property bool outgoing: false
    property real size: 44
    property bool motion: true
    signal tapped()

    readonly property string state_: transfer.state || ""
    readonly property color glyphColor: overMedia || outgoing ? "white" : Theme.scheme.onPrimary
    readonly property color circleColor: overMedia ? Design.alpha("black", 0.45)
                                       : outgoing ? Design.alpha("white", 0.25) : Theme.scheme.primary
    readonly property string tip: state_ === "failed" ? Texts.text(L10n, "retry")
                                : state_ === "transferring" ? Texts.text(L10n, "cancel")
                                : state_ === "download" ? Texts.text(L10n, "download") : ""

    objectName: state_ === "preparing" ? "spoken-pending-" + messageId
              : state_ === "failed" ? "media-retry-" + messageId
              : state_ === "transferring" ? "media-cancel-" + messageId
              : state_ === "download" ? "media-download-" + messageId : ""
    visible: state_.length > 0 && state_ !== "done"
    width: size
    height: size
    Accessible.role: state_ === "preparing" ? Accessible.Indicator : Accessible.Button
    Accessible.name: state_ === "preparing" ? Texts.text(L10n, "voicePreparing") : tip

    Rectangle {
        anchors.fill: parent
        radius: width / 2
        color: button.circleColor
    }
    Canvas {  // the ring: the progress while it has a value, a turning arc otherwise
        id: ring
        anchors.fill: parent
        visible: button.state_ === "transferring" || button.state_ === "preparing"
        readonly property bool determinate: button.state_ === "transferring" && !!button.transfer.determinate
        readonly property real value: Math.max(0, Math.min(1, Number(button.transfer.progress) || 0))
        onValueChanged: requestPaint()
        onDeterminateChanged: requestPaint()
        onPaint: {
            const ctx = getContext("2d")
            ctx.reset()
            ctx.strokeStyle = button.glyphColor
            ctx.lineWidth = 2.5
            ctx.beginPath()
            const sweep = determinate ? value : 0.25
            ctx.arc(width / 2, height / 2, width / 2 - 3, -Math.PI / 2, -Math.PI / 2 + sweep * 2 * Math.PI)
            ctx.stroke()
        }
        RotationAnimator on rotation {
            running: ring.visible && !ring.determinate && button.motion
            from: 0; to: 360; duration: 1000; loops: Animation.Infinite
        }
    }
    TintedIcon {
        anchors.centerIn: parent
        visible: button.state_ !== "preparing"
        size: button.size * 0.5
        name: button.state_ === "failed" ? "refresh" : button.state_ === "transferring" ? "close" : "download"
        tint: button.glyphColor
    }
    AppToolTip { visible: button.tip.length > 0 && hover.hovered; text: button.tip }
    HoverHandler { id: hover }
    TapHandler {
        enabled: button.state_ !== "preparing"
        onTapped: button.tapped()
    }
}
