pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Templates as T
import QtMultimedia
import Orlind.Base
import Orlind.Design
import Orlind.Controls
import Orlind.Calls

// The video-note recorder over the whole window: the live picture in a
// rounded square with the time running round its frame, the time against the
// one-minute limit, and delete, switch camera and send. The back action
// throws the recording away.
T.Popup {
    id: popup
    property var videoNote: null
    property bool simple: false
    // 0 opening, 1 recording, 2 finishing, 3 stopped (a take kept while the app was away).
    readonly property int stage: videoNote ? videoNote.stage : 0
    readonly property real side: Math.max(160, Math.min(360, Math.min(width - 64, 0.45 * height)))
    readonly property real corner: 0.3 * side

    parent: T.Overlay.overlay
    x: 0
    y: 0
    width: parent ? parent.width : 400
    height: parent ? parent.height : 600
    modal: true
    focus: true
    padding: 0
    closePolicy: T.Popup.CloseOnEscape
    // Escape is the back action: the recording goes, the screen under it stays.
    onClosed: if (videoNote && videoNote.active) videoNote.back()

    background: Rectangle {
        objectName: "video-note-recorder"
        color: Qt.rgba(0, 0, 0, 0.88)
    }

    Item {
        width: popup.availableWidth
        height: popup.availableHeight
        Column {
            anchors.centerIn: parent
            spacing: 16
            Item {
                objectName: "video-note-preview"
                anchors.horizontalCenter: parent.horizontalCenter
                width: popup.side
                height: popup.side
                Rectangle {
                    id: clipBox
                    objectName: "video-note-preview-clip"
                    anchors.fill: parent
                    radius: popup.corner
                    color: "black"
                    clip: true
                    layer.enabled: true
                    LoadingIndicator {
                        anchors.centerIn: parent
                        visible: popup.stage === 0
                    }
                    CallVideoView {
                        objectName: "video-note-live"
                        anchors.fill: parent
                        visible: popup.stage === 1 || popup.stage === 2
                        renderers: popup.videoNote ? popup.videoNote.preview : null
                        preview: true
                        radius: popup.corner
                    }
                    Item {
                        objectName: "video-note-kept"
                        anchors.fill: parent
                        visible: popup.stage === 3
                        MediaPlayer {
                            id: kept
                            source: popup.stage === 3 && popup.videoNote && popup.videoNote.keptPath
                                    ? "file://" + popup.videoNote.keptPath : ""
                            audioOutput: AudioOutput { volume: 0; muted: true }
                            videoOutput: keptOutput
                            loops: MediaPlayer.Infinite
                            onMediaStatusChanged: if (mediaStatus === MediaPlayer.LoadedMedia) play()
                        }
                        VideoOutput {
                            id: keptOutput
                            anchors.fill: parent
                            fillMode: VideoOutput.PreserveAspectCrop
                        }
                    }
                }
                VideoNoteRecorderFrame {
                    objectName: "video-note-preview-frame"
                    anchors.fill: parent
                    progress: popup.videoNote ? popup.videoNote.progress : 0
                    corner: popup.corner
                    colour: Theme.scheme.error
                }
            }
            Row {
                anchors.horizontalCenter: parent.horizontalCenter
                spacing: 8
                Rectangle {
                    anchors.verticalCenter: parent.verticalCenter
                    visible: popup.stage !== 3
                    width: 10
                    height: 10
                    radius: 5
                    color: Theme.scheme.error
                }
                TintedIcon {
                    objectName: "video-note-stopped"
                    anchors.verticalCenter: parent.verticalCenter
                    visible: popup.stage === 3
                    size: 18
                    name: "pause"
                    tint: "white"
                }
                Text {
                    objectName: "video-note-recording-time"
                    // The elapsed time moves the text; reading it keeps the binding live.
                    text: popup.videoNote ? (popup.videoNote.elapsedMs, popup.videoNote.timeText()) : ""
                    color: "white"
                    font: Theme.text.titleMedium
                }
            }
        }
        Row {
            objectName: "video-note-locked"
            anchors.horizontalCenter: parent.horizontalCenter
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 32
            spacing: popup.simple ? 56 : 40
            VideoNoteRecorderButton {
                objectName: "video-note-delete"
                large: popup.simple
                icon: "delete_outline"
                fill: Theme.scheme.error
                tip: Texts.text(L10n, "delete")
                enabled: popup.stage !== 2
                onClicked: popup.videoNote.finish(false)
            }
            VideoNoteRecorderButton {
                objectName: "video-note-switch"
                large: popup.simple
                icon: "cameraswitch"
                fill: Qt.rgba(1, 1, 1, 0.24)
                tip: Texts.text(L10n, "videoNoteSwitchCamera")
                enabled: popup.stage === 1 && !!popup.videoNote && popup.videoNote.canSwitch
                onClicked: popup.videoNote.switchCamera()
            }
            VideoNoteRecorderButton {
                objectName: "video-note-send"
                large: popup.simple
                icon: "send"
                fill: Theme.scheme.primary
                tip: Texts.text(L10n, "send")
                enabled: popup.stage === 1 || popup.stage === 3
                onClicked: popup.videoNote.finish(true)
            }
        }
    }
}
