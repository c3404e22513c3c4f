import QtQuick
import QtQuick.Layouts
import Orlind.Design

// The row of call controls for the present phase, spread evenly.
RowLayout {
    id: row
    property var call
    property var l10n
    property bool big: false
    // Over video every label is white.
    property color labelColor: Theme.scheme.onSurface
    readonly property color acceptGreen: "#1e8e3e"
    readonly property color declineRed: "#d93025"
    // A caller put through by the secretary is accepted by voice, with no video answer.
    readonly property bool carded: !!row.call.card && !!row.call.card.present
    readonly property bool videoAnswer: row.call.video.videoOffered && !row.carded
    function t(key) { return row.l10n && typeof row.l10n[key] === "string" ? row.l10n[key] : "" }
    spacing: 16

    Item { Layout.fillWidth: true }
    CallRoundButton {
        objectName: "call-decline"
        visible: row.call.incoming
        big: row.big
        labelColor: row.labelColor
        text: row.t("callDecline")
        fill: row.declineRed
        glyph: "white"
        iconRotation: 135
        onClicked: row.call.decline()
    }
    CallRoundButton {
        objectName: "call-accept"
        visible: row.call.incoming
        big: row.big
        labelColor: row.labelColor
        text: row.carded ? row.t("callSecretaryAccept") : row.videoAnswer ? row.t("callAcceptVoiceOnly") : row.t("callAccept")
        fill: row.videoAnswer ? Theme.scheme.inverseSurface : row.acceptGreen
        glyph: row.videoAnswer ? Theme.scheme.onInverseSurface : "white"
        onClicked: row.call.accept()
    }
    CallRoundButton {
        objectName: "call-accept-video"
        visible: row.call.incoming && row.videoAnswer
        big: row.big
        labelColor: row.labelColor
        text: row.t("callAcceptVideo")
        fill: row.acceptGreen
        glyph: "white"
        iconName: "videocam"
        onClicked: row.call.acceptVideo()
    }
    CallRoundButton {
        objectName: "call-mute"
        visible: !row.call.incoming && !row.call.ended
        big: row.big
        labelColor: row.labelColor
        checkable: true
        checked: row.call.audio.muted
        Accessible.checkable: true
        Accessible.checked: row.call.audio.muted
        text: row.call.audio.muted ? row.t("callUnmute") : row.t("callMute")
        fill: row.call.audio.muted ? Theme.scheme.primary : Theme.scheme.inverseSurface
        glyph: row.call.audio.muted ? Theme.scheme.onPrimary : Theme.scheme.onInverseSurface
        iconName: "mic"
        onClicked: row.call.audio.toggleMute()
    }
    CallRoundButton {
        objectName: "call-camera"
        visible: !row.call.incoming && !row.call.ended
        big: row.big
        labelColor: row.labelColor
        checkable: true
        checked: row.call.video.localVideo
        Accessible.checkable: true
        Accessible.checked: row.call.video.localVideo
        opacity: row.call.video.cameraUsable || row.call.video.localVideo ? 1 : 0.5
        text: row.call.video.localVideo ? row.t("callCameraStop") : row.t("callCameraStart")
        fill: row.call.video.localVideo ? Theme.scheme.primary : Theme.scheme.inverseSurface
        glyph: row.call.video.localVideo ? Theme.scheme.onPrimary : Theme.scheme.onInverseSurface
        iconName: "videocam"
        onClicked: row.call.video.toggleCamera()
    }
    CallRoundButton {
        objectName: "call-end"
        visible: !row.call.incoming && !row.call.ended
        big: row.big
        labelColor: row.labelColor
        text: row.t("callEnd")
        fill: row.declineRed
        glyph: "white"
        iconRotation: 135
        onClicked: row.call.hangUp()
    }
    CallRoundButton {
        objectName: "call-send-voice"
        visible: row.call.ended && row.call.offerVoice
        big: row.big
        labelColor: row.labelColor
        text: row.t("callSendVoice")
        fill: Theme.scheme.primary
        glyph: Theme.scheme.onPrimary
        iconName: "mic"
        onClicked: row.call.sendVoiceInstead()
    }
    Item { Layout.fillWidth: true }
}
