import QtQuick
import Orlind.Base
import Orlind.Design
import Orlind.Controls

// The composer while a voice note records hands-free: delete, the red dot
// with the running time, the live level trace, the view-once toggle where it
// is offered, turning the recording into text where the recogniser can, and send.
Column {
    id: bar
    property var voice: null
    property bool simple: false
    readonly property real buttonSize: simple ? 56 : 44
    readonly property bool offered: !!voice && voice.viewOnceOffered
    spacing: 4

    Timer {  // the time and the trace move four times a second
        interval: 250
        repeat: true
        running: !!bar.voice && bar.voice.recording
        onTriggered: bar.voice.tick()
    }

    Rectangle {  // the chip form of the toggle, in simple mode
        objectName: bar.simple ? "recording-view-once" : ""
        visible: bar.offered && bar.simple
        x: 8
        width: visible ? chipText.implicitWidth + 24 : 0
        height: visible ? 32 : 0
        radius: 8
        color: bar.voice && bar.voice.viewOnce ? Design.alpha(Theme.scheme.primary, 0.2) : "transparent"
        border.color: Theme.scheme.outline
        Text {
            id: chipText
            anchors.centerIn: parent
            text: Texts.text(L10n, "viewOnceSwitch")
            color: Theme.scheme.onSurface
            font: Theme.text.labelLarge
        }
        TapHandler { onTapped: bar.voice.setViewOnce(!bar.voice.viewOnce) }
    }
    Text {
        objectName: "recording-view-once-hint"
        visible: bar.offered && !!bar.voice && bar.voice.viewOnce
        x: 12
        width: bar.width - 24
        wrapMode: Text.Wrap
        text: Texts.text(L10n, "viewOnceVoiceHint")
        color: Theme.scheme.primary
        font: Theme.text.bodySmall
    }

    // Said while recording: a take of silence is not sent, so the person learns it now.
    Text {
        objectName: "recording-hears-nothing"
        visible: !!bar.voice && bar.voice.hearsNothing
        x: 12
        width: bar.width - 24
        wrapMode: Text.Wrap
        text: Texts.text(L10n, "voiceHearsNothing")
        color: Theme.scheme.error
        font: Theme.text.bodySmall
    }

    // Said from a second after the press while no sound at all comes: a take of nothing
    // would otherwise look like one that records.
    Text {
        objectName: "recording-gives-nothing"
        visible: !!bar.voice && !!bar.voice.givesNothing
        x: 12
        width: bar.width - 24
        wrapMode: Text.Wrap
        text: Texts.text(L10n, "voiceGivesNothing")
        color: Theme.scheme.error
        font: Theme.text.bodySmall
    }

    Row {
        objectName: "recording-locked"
        width: bar.width
        height: Math.max(56, bar.buttonSize + 12)
        spacing: 8
        leftPadding: 8
        rightPadding: 8

        Rectangle {
            objectName: "recording-delete"
            anchors.verticalCenter: parent.verticalCenter
            width: bar.buttonSize
            height: bar.buttonSize
            radius: 12
            color: Theme.scheme.errorContainer
            Accessible.role: Accessible.Button
            Accessible.name: Texts.text(L10n, "delete")
            TintedIcon { anchors.centerIn: parent; size: 22; name: "delete"; tint: Theme.scheme.onErrorContainer }
            TapHandler { onTapped: bar.voice.finishRecording(false) }
        }
        Row {
            id: timeRow
            anchors.verticalCenter: parent.verticalCenter
            spacing: 6
            // Red once the microphone records; grey while it starts.
            Rectangle {
                objectName: bar.voice && bar.voice.recording ? "recording-dot" : "recording-starting"
                width: 10; height: 10; radius: 5
                color: bar.voice && bar.voice.recording ? Theme.scheme.error : Theme.scheme.outline
                anchors.verticalCenter: parent.verticalCenter
            }
            Text {
                textFormat: Text.PlainText
                objectName: "recording-time"
                text: bar.voice ? bar.voice.formatDuration(bar.voice.elapsedMs) : ""
                color: Theme.scheme.onSurface
                font: Theme.text.bodyMedium
            }
        }
        WaveformBars {
            objectName: "recording-trace"
            anchors.verticalCenter: parent.verticalCenter
            // From the widths of the others only, never its own place in the row
            // (its place follows its width, right to left).
            width: Math.max(20, bar.width - 16 - 2 * bar.buttonSize - timeRow.implicitWidth - 3 * 8
                                - (toggle.visible ? toggle.width + 8 : 0) - (dictate.visible ? dictate.width + 8 : 0))
            height: 26
            voice: bar.voice
            samples: bar.voice ? bar.voice.trace : []
            progress: 1
            playedColor: Theme.scheme.primary
            unplayedColor: Theme.scheme.primary
        }
        Rectangle {  // the icon form of the toggle
            id: toggle
            objectName: !bar.simple ? "recording-view-once" : ""
            visible: bar.offered && !bar.simple
            anchors.verticalCenter: parent.verticalCenter
            width: 36
            height: 36
            radius: 8
            color: bar.voice && bar.voice.viewOnce ? Theme.scheme.primary : "transparent"
            border.color: bar.voice && bar.voice.viewOnce ? Theme.scheme.primary : Theme.scheme.onSurfaceVariant
            border.width: 2
            Accessible.role: Accessible.Button
            Accessible.name: Texts.text(L10n, "viewOnceSwitch")
            Text {
                anchors.centerIn: parent
                text: "1"
                font: Texts.font(Theme.text.labelLarge, Font.Bold)
                color: bar.voice && bar.voice.viewOnce ? Theme.scheme.onPrimary : Theme.scheme.onSurfaceVariant
            }
            TapHandler { onTapped: bar.voice.setViewOnce(!bar.voice.viewOnce) }
        }
        Rectangle {  // what was said goes into the composer as text
            id: dictate
            objectName: "recording-dictate"
            visible: !!bar.voice && bar.voice.dictationSupported
            anchors.verticalCenter: parent.verticalCenter
            width: bar.buttonSize
            height: bar.buttonSize
            radius: 12
            color: Theme.scheme.secondaryContainer
            Accessible.role: Accessible.Button
            Accessible.name: Texts.text(L10n, "dictateText")
            TintedIcon { anchors.centerIn: parent; size: 22; name: "keyboard_outlined"; tint: Theme.scheme.onSecondaryContainer }
            HoverHandler { id: dictateHover }
            AppToolTip { visible: dictateHover.hovered; text: Texts.text(L10n, "dictateText") }
            TapHandler { onTapped: bar.voice.dictate() }
        }
        Rectangle {
            objectName: "recording-send"
            anchors.verticalCenter: parent.verticalCenter
            width: bar.buttonSize
            height: bar.buttonSize
            radius: 12
            color: Theme.scheme.primary
            Accessible.role: Accessible.Button
            Accessible.name: Texts.text(L10n, "send")
            TintedIcon { anchors.centerIn: parent; size: 22; name: "send"; tint: Theme.scheme.onPrimary }
            TapHandler { onTapped: bar.voice.finishRecording(true) }
        }
    }
}
