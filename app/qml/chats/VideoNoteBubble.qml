import QtQuick
import QtMultimedia
import Orlind.Base
import Orlind.Design
import Orlind.Controls
import Orlind.Profile

// A video note: a rounded square that loops silently once its file is here;
// a tap plays it once from the start with sound and draws the progress ring
// along its frame; the corner button opens the full-screen viewer.
Item {
    id: root
    property var note: ({})            // {durationMs, local, source, thumbnail}
    property var transfer: ({})
    property var voice: null           // formats the time
    property string messageId: ""
    property bool outgoing: false
    property bool simple: false
    property bool motion: true
    property real screenWidth: 400
    // The message whose meta row (time and ticks) shows in white on a dark chip at the bottom end.
    property var metaRow: null
    signal openAsked()
    signal downloadAsked()
    signal transferTapped()

    readonly property real side: Math.min(simple ? 260 : 220, 0.7 * screenWidth)
    readonly property real radius: 0.3 * side
    readonly property bool ready: player.mediaStatus !== MediaPlayer.NoMedia
                                  && player.mediaStatus !== MediaPlayer.InvalidMedia
                                  && player.mediaStatus !== MediaPlayer.LoadingMedia && !!note.local
    // Sound plays for one note of the whole app; another note's tap silences this one.
    readonly property bool loud: !!voice && voice.loudVideoNote === messageId && messageId.length > 0
    onLoudChanged: if (!loud && player.playbackState !== MediaPlayer.StoppedState) restart()
    Component.onDestruction: if (loud) voice.loudVideoNote = ""
    readonly property real duration: note.durationMs > 0 ? note.durationMs : (ready ? playerDuration : 0)
    readonly property real position: ready && loud ? playerPosition : 0
    // The player's times in milliseconds, as numbers (the player's own are 64-bit integers).
    property real playerDuration: 0
    property real playerPosition: 0
    readonly property real progress: loud && duration > 0 ? Math.max(0, Math.min(1, position / duration)) : 0
    readonly property bool transferNeeded: !!transfer.state && transfer.state !== "done"

    objectName: "video-note-" + messageId
    implicitWidth: side
    implicitHeight: side

    MediaPlayer {
        id: player
        objectName: "video-note-player-" + root.messageId
        source: root.note.local ? root.note.source : ""
        audioOutput: AudioOutput { muted: !root.loud }
        videoOutput: output
        loops: root.loud ? 1 : MediaPlayer.Infinite
        onMediaStatusChanged: {
            if (mediaStatus === MediaPlayer.EndOfMedia && root.loud) root.mute()
            if (mediaStatus === MediaPlayer.LoadedMedia && root.motion && !root.loud) play()
        }
    }
    Connections {
        target: player
        function onDurationChanged(duration: real) { root.playerDuration = duration }
        function onPositionChanged(position: real) { root.playerPosition = position }
    }

    // Animations turned on or off while shown: the silent loop starts or stands still.
    onMotionChanged: if (ready && !loud) restart()
    function restart() {
        player.setPosition(0)
        if (motion) player.play(); else player.pause()
    }
    function mute() {
        if (voice && loud) voice.loudVideoNote = ""
        restart()
    }

    function tap() {
        if (ready) {
            if (loud) { if (player.playbackState === MediaPlayer.PlayingState) player.pause(); else player.play() }
            else { voice.loudVideoNote = messageId; player.setPosition(0); player.play() }
        } else if (!outgoing && !note.local) {
            downloadAsked()
        }
    }

    Item {
        id: square
        objectName: "video-note-tap-" + root.messageId
        width: root.side
        height: root.side
        Accessible.role: Accessible.Button
        Accessible.name: Texts.text(L10n, root.loud ? "videoNotePauseDesktop" : "videoNotePlaySoundDesktop")
        TapHandler { onTapped: root.tap() }

        Rectangle {  // the picture, clipped to the rounded square
            id: clipBox
            objectName: "video-note-clip-" + root.messageId
            anchors.fill: parent
            radius: root.radius
            clip: true
            color: Theme.scheme.surfaceContainerHighest
            layer.enabled: true
            Image {
                anchors.fill: parent
                visible: !root.ready && !!root.note.thumbnail && !!root.note.local
                source: visible ? root.note.thumbnail : ""
                fillMode: Image.PreserveAspectCrop
            }
            // Blurred until the note is on this device.
            BlurredPreview {
                objectName: "video-note-blurred-" + root.messageId
                anchors.fill: parent
                visible: !root.ready && !!root.note.thumbnail && !root.note.local
                source: visible ? root.note.thumbnail : ""
                sigma: 6
                fit: "cover"
            }
            TintedIcon {
                anchors.centerIn: parent
                visible: !root.ready && !root.note.thumbnail
                size: 48
                name: "videocam"
                tint: Theme.scheme.onSurfaceVariant
            }
            VideoOutput {
                id: output
                anchors.fill: parent
                visible: root.ready
                fillMode: VideoOutput.PreserveAspectCrop
            }
        }

        Canvas {  // the progress ring along the frame, while playing with sound
            objectName: "video-note-ring-" + root.messageId
            visible: root.loud
            anchors.fill: parent
            property real progress: root.progress
            onProgressChanged: requestPaint()
            onPaint: {
                const ctx = getContext("2d")
                ctx.reset()
                const h = 2, r = Math.max(0, Math.min(root.radius - h, (width - 2 * h) / 2))
                ctx.lineWidth = 4
                ctx.strokeStyle = Qt.rgba(1, 1, 1, 0.24)
                ctx.beginPath(); ctx.roundedRect(h, h, width - 2 * h, height - 2 * h, r, r); ctx.stroke()
                if (progress <= 0) return
                ctx.strokeStyle = Theme.scheme.primary
                ctx.lineCap = "round"
                // The ring grows clockwise from the middle of the top edge.
                const perimeter = 4 * (width - 2 * h - 2 * r) + 2 * Math.PI * r
                ctx.setLineDash([progress * perimeter / 4, perimeter])
                ctx.beginPath()
                ctx.moveTo(width / 2, h)
                ctx.lineTo(width - h - r, h); ctx.arcTo(width - h, h, width - h, h + r, r)
                ctx.lineTo(width - h, height - h - r); ctx.arcTo(width - h, height - h, width - h - r, height - h, r)
                ctx.lineTo(h + r, height - h); ctx.arcTo(h, height - h, h, height - h - r, r)
                ctx.lineTo(h, h + r); ctx.arcTo(h, h, h + r, h, r)
                ctx.closePath()
                ctx.stroke()
            }
        }

        TransferButton {
            anchors.centerIn: parent
            visible: root.transferNeeded
            transfer: root.transferNeeded ? root.transfer : ({})
            messageId: root.messageId
            outgoing: root.outgoing
            motion: root.motion
            onTapped: root.transferTapped()
        }
        Rectangle {  // play, while ready and not playing
            objectName: "video-note-play-" + root.messageId
            visible: !root.transferNeeded && root.ready && player.playbackState !== MediaPlayer.PlayingState
            anchors.centerIn: parent
            width: root.simple ? 64 : 52
            height: width
            radius: width / 2
            color: Design.alpha("black", 0.45)
            TintedIcon { anchors.centerIn: parent; size: parent.width * 0.6; name: "play_arrow"; tint: "white" }
        }
        Rectangle {  // open on the full screen
            id: expandButton
            objectName: "video-note-expand-" + root.messageId
            visible: !root.transferNeeded && !!root.note.local
            anchors.right: parent.right
            anchors.top: parent.top
            anchors.margins: root.radius * 0.3
            width: root.simple ? 40 : 32
            height: width
            radius: width / 2
            color: Design.alpha("black", 0.45)
            Accessible.role: Accessible.Button
            Accessible.name: Texts.text(L10n, "videoNoteExpand")
            TintedIcon { anchors.centerIn: parent; size: parent.width * 0.6; name: "fullscreen"; tint: "white" }
            // The margin around the circle takes taps too.
            TapHandler {
                margin: 8
                // keeps the press from the square's own tap, which would play the note with sound
                gesturePolicy: TapHandler.ReleaseWithinBounds
                onTapped: {
                    // Opening any note on the full screen silences the loud one.
                    if (root.voice) root.voice.loudVideoNote = ""
                    root.openAsked()
                }
            }
        }
        Rectangle {  // the time left, and the muted speaker while silent
            anchors.left: parent.left
            anchors.bottom: parent.bottom
            anchors.leftMargin: root.radius * 0.55
            anchors.bottomMargin: root.radius * 0.3
            width: timeRow.implicitWidth + 12
            height: timeRow.implicitHeight + 6
            radius: height / 2
            color: Design.alpha("black", 0.45)
            Row {
                id: timeRow
                anchors.centerIn: parent
                spacing: 4
                Text {
                    textFormat: Text.PlainText
                    objectName: "video-note-time-" + root.messageId
                    text: root.voice ? root.voice.formatDuration(root.loud && root.duration > 0
                                                                 ? Math.max(root.duration - root.position, 0)
                                                                 : root.duration) : ""
                    color: "white"
                    font: Theme.text.labelSmall
                }
                TintedIcon {
                    objectName: "video-note-muted-" + root.messageId
                    visible: root.ready && !root.loud
                    size: 14
                    name: "volume_off"
                    tint: "white"
                }
            }
        }
        Rectangle {  // the meta row on its own chip
            objectName: "video-note-meta-" + root.messageId
            visible: !!root.metaRow
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            anchors.rightMargin: root.radius * 0.55
            anchors.bottomMargin: root.radius * 0.3
            width: meta.implicitWidth + 12
            height: meta.implicitHeight + 6
            radius: height / 2
            color: Design.alpha("black", 0.45)
            VideoNoteMeta {
                id: meta
                anchors.centerIn: parent
                row: root.metaRow || ({})
                outgoing: root.outgoing
                simple: root.simple
            }
        }
    }
}
