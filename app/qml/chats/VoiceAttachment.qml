import QtQuick
import Orlind.Base
import Orlind.Design
import Orlind.Controls

// A voice note in its bubble: the play button, the waveform that fills as it
// plays (a tap seeks while it is the current note), the time, the dot of a
// note not yet heard and the speed chip of the current note.
Item {
    id: root
    property var voice: null            // the page's voice controller
    property var note: ({})             // {durationMs, waveform, local, hasText}
    property var transfer: ({})
    property string messageId: ""
    property bool outgoing: false
    property bool simple: false
    property bool motion: true
    property color textColor: "black"
    signal transferTapped()

    readonly property var playback: voice ? voice.playback : null
    readonly property bool current: !!playback && playback.messageId === messageId && messageId.length > 0
    readonly property bool playing: current && playback.playing
    readonly property real duration: note.durationMs || 0
    readonly property real position: current ? playback.position : 0
    readonly property real progress: duration >= 1 ? Math.max(0, Math.min(1, position / duration)) : 0
    readonly property bool transferNeeded: !!transfer.state && transfer.state !== "done"
    readonly property bool unheard: !outgoing && !!note.local && !current && !!voice
                                    && (playback ? playback.heardRevision >= 0 : true) && !voice.isHeard(messageId)
    readonly property real buttonSize: simple ? 56 : 44
    readonly property color playedColor: outgoing ? "white" : Theme.scheme.primary
    readonly property bool textAvailable: !note.hasText
    readonly property bool textOpen: textAvailable && !!voice && voice.openTexts.indexOf(messageId) >= 0

    objectName: "voice-" + messageId
    implicitWidth: simple ? 280 : 240
    implicitHeight: Math.max(buttonSize, column.implicitHeight) + (textOpen ? panel.implicitHeight + 4 : 0)

    function toggle() { if (voice) voice.togglePlay(messageId) }

    TransferButton {
        id: transferButton
        visible: root.transferNeeded
        size: root.buttonSize
        transfer: root.transferNeeded ? root.transfer : ({})
        messageId: root.messageId
        outgoing: root.outgoing
        motion: root.motion
        onTapped: root.transferTapped()
    }

    Item {  // the play control and the 8 px beside it
        objectName: "voice-play-zone-" + root.messageId
        visible: !root.transferNeeded
        width: root.buttonSize + 8
        height: root.buttonSize
        TapHandler { onTapped: root.toggle() }
        Rectangle {
            objectName: "voice-play-" + root.messageId
            width: root.buttonSize
            height: root.buttonSize
            radius: width / 2
            color: root.outgoing ? "white" : Theme.scheme.primary
            Accessible.role: Accessible.Button
            Accessible.name: Texts.text(L10n, root.playing ? "pause" : "play")
            TintedIcon {
                anchors.centerIn: parent
                size: root.buttonSize * 0.55
                name: root.playing ? "pause" : "play_arrow"
                tint: root.outgoing ? Theme.scheme.primary : Theme.scheme.onPrimary
            }
        }
    }

    Column {
        id: column
        x: root.buttonSize + 8
        width: root.width - x
        spacing: 4
        Item {
            width: parent.width
            height: wave.height
        WaveformBars {
            id: wave
            objectName: "voice-wave-" + root.messageId
            width: parent.width - (root.textAvailable ? 40 : 0)
            height: root.simple ? 32 : 26
            voice: root.voice
            samples: root.note.waveform || []
            progress: root.progress
            playedColor: root.playedColor
            unplayedColor: Design.alpha(root.textColor, 0.35)
            TapHandler {
                enabled: root.current && root.duration >= 1
                onTapped: (point) => root.voice.seekTo(root.messageId, point.position.x / wave.width)
            }
        }
        Rectangle {  // the "T" that opens the note's text
            objectName: "voice-text-" + root.messageId
            visible: root.textAvailable
            anchors.right: parent.right
            width: 32
            height: wave.height
            radius: 6
            color: "transparent"
            Accessible.role: Accessible.Button
            Accessible.name: Texts.text(L10n, root.textOpen ? "voiceTextHide" : "voiceTextShow")
            Text {
                anchors.centerIn: parent
                text: "T"
                Accessible.ignored: true
                font: Texts.font(Theme.text.titleSmall, Font.Bold)
                color: root.textOpen ? root.playedColor : Design.alpha(root.textColor, 0.6)
            }
            TapHandler { onTapped: root.voice.toggleVoiceText(root.messageId) }
        }
        }
        Row {
            width: parent.width
            spacing: 6
            Text {
                id: timeText
                textFormat: Text.PlainText
                objectName: "voice-time-" + root.messageId
                Accessible.role: Accessible.StaticText
                Accessible.name: timeText.text
                text: root.voice ? root.voice.formatDuration(root.current ? root.position : root.duration) : ""
                color: Design.alpha(root.textColor, 0.7)
                font: Theme.text.bodySmall
                anchors.verticalCenter: parent.verticalCenter
            }
            Rectangle {
                id: dot
                objectName: "voice-unheard-" + root.messageId
                visible: root.unheard
                width: 6
                height: 6
                radius: 3
                color: Theme.scheme.primary
                anchors.verticalCenter: parent.verticalCenter
            }
            Item {  // from the others' widths, never its own place (right to left it moves)
                width: Math.max(0, parent.width - timeText.implicitWidth - (dot.visible ? dot.width + 6 : 0)
                                   - speed.width - 12)
                height: 1
            }
            Rectangle {
                id: speed
                objectName: "voice-speed"
                visible: root.current
                width: visible ? speedText.implicitWidth + 12 : 0
                height: speedText.implicitHeight + 4
                radius: height / 2
                color: Design.alpha(root.textColor, 0.12)
                Accessible.role: Accessible.Button
                Accessible.name: Texts.text(L10n, "playbackSpeed")
                Text {
                    id: speedText
                    textFormat: Text.PlainText
                    anchors.centerIn: parent
                    text: root.playback ? (Number.isInteger(root.playback.speed) ? root.playback.speed.toFixed(0)
                                                                                   : String(root.playback.speed)) + "x" : ""
                    font: Texts.font(Theme.text.labelSmall, Font.Bold)
                    color: root.textColor
                }
                TapHandler { onTapped: root.voice.cycleSpeed() }
            }
        }
    }

    Text {  // the note's text as the speech recogniser heard it, or why there is none
        id: panel
        readonly property var transcripts: root.voice ? root.voice.transcripts : null
        // {state, text, cut} of this note; read again on every change of the transcripts
        readonly property var heard: transcripts && transcripts.revision >= 0 && root.textOpen
                                     ? transcripts.of(root.messageId) : ({state: "none", text: ""})
        readonly property bool spoken: heard.state === "done" && heard.text.length > 0
        textFormat: Text.PlainText
        objectName: "voice-text-panel-" + root.messageId
        visible: root.textOpen
        anchors.top: column.bottom
        anchors.topMargin: 4
        x: 0
        width: root.width
        wrapMode: Text.Wrap
        text: spoken ? heard.text + (heard.cut ? "…" : "")
              : Texts.text(L10n, heard.state === "working" ? "voiceTextWorking"
                               : heard.state === "failed" ? "voiceTextFailed"
                               : heard.state === "done" ? "voiceTextNone"
                               : "voiceTextUnsupported")
        font: Texts.font(Theme.text.bodySmall, -1, !spoken)
        color: Design.alpha(root.textColor, spoken ? 1 : 0.7)
    }

    Item {  // the start of the waveform also plays, until the note is current
        objectName: "voice-play-strip-" + root.messageId
        visible: !root.transferNeeded && !root.current
        x: column.x
        width: 56
        height: root.height
        TapHandler { onTapped: root.toggle() }
    }
}
