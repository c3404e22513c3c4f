import QtQuick
import QtQuick.Controls
import QtMultimedia
import Orlind.Base
import Orlind.Design
import Orlind.Controls

// The full-window player of one local video: black, its caption in the top
// bar, the video at its own aspect ratio (a tap pauses or plays), and below it
// play or pause, a seek bar and "position / duration". A file that does not
// play says so in place of the video.
Rectangle {
    id: viewer
    property url source: ""
    property string caption: ""
    property bool canSave: false
    property var controller: null  // formats the times
    // The platform player lives only while a video is shown.
    readonly property var player: media.item
    readonly property bool failed: player !== null && (player.error !== MediaPlayer.NoError
                                                       || player.mediaStatus === MediaPlayer.InvalidMedia)
    readonly property bool ready: player !== null && !failed && player.duration > 0
                                  && (player.mediaStatus === MediaPlayer.LoadedMedia
                                      || player.mediaStatus === MediaPlayer.BufferedMedia
                                      || player.mediaStatus === MediaPlayer.BufferingMedia
                                      || player.mediaStatus === MediaPlayer.EndOfMedia)
    readonly property bool playing: player !== null && player.playbackState === MediaPlayer.PlayingState
    signal closed()
    signal saveAsked()

    objectName: "video-viewer"
    color: "black"
    visible: String(source) !== ""
    focus: visible

    function show(url, text, save) {
        caption = text
        canSave = save
        source = url
        forceActiveFocus()
    }
    function close() {
        source = ""
        closed()
    }
    function toggle() { if (!player) return; if (playing) player.pause(); else player.play() }
    Keys.onEscapePressed: close()
    Keys.onSpacePressed: toggle()

    MouseArea { anchors.fill: parent; acceptedButtons: Qt.AllButtons }

    Loader {
        id: media
        active: viewer.visible
        // From its file with bound properties: a Loader cannot instantiate a
        // component bound to this file's scope.
        Component.onCompleted: setSource("AutoPlayer.qml", {
            source: Qt.binding(() => viewer.source),
            videoOutput: output
        })
    }

    Rectangle {
        id: bar
        width: parent.width
        height: 56
        color: "black"
        ToolButton {
            id: backButton
            objectName: "video-back"
            // Icons at the bar's size: the platform style's tool buttons draw them at 16.
            icon.width: 24
            icon.height: 24
            anchors.verticalCenter: parent.verticalCenter
            x: 4
            icon.source: "image://icon/chats/icons/arrow_back?color=ffffff"
            onClicked: viewer.close()
        }
        Text {
            objectName: "video-title"
            anchors.verticalCenter: parent.verticalCenter
            anchors.left: backButton.right
            anchors.leftMargin: 8
            anchors.right: saveButton.left
            anchors.rightMargin: 8
            textFormat: Text.PlainText
            elide: Text.ElideRight
            maximumLineCount: 1
            color: "white"
            font: Theme.text.titleMedium
            text: viewer.caption.replace(/\n/g, " ")
        }
        ToolButton {
            id: saveButton
            objectName: "viewer-save"
            icon.width: 24
            icon.height: 24
            visible: viewer.canSave
            anchors.right: parent.right
            anchors.rightMargin: 4
            anchors.verticalCenter: parent.verticalCenter
            icon.source: "image://icon/chats/icons/download?color=ffffff"
            AppToolTip { visible: saveButton.hovered; text: Texts.text(L10n, "attachmentSave") }
            onClicked: viewer.saveAsked()
        }
    }

    Item {
        id: stage
        anchors.top: bar.bottom
        anchors.bottom: controls.visible ? controls.top : parent.bottom
        width: parent.width
        VideoOutput {
            id: output
            objectName: "video-output"
            anchors.fill: parent
            visible: viewer.ready
            fillMode: VideoOutput.PreserveAspectFit
            TapHandler { onTapped: viewer.toggle() }
        }
        Text {
            objectName: "video-cannot-play"
            visible: viewer.failed
            anchors.centerIn: parent
            width: parent.width - 48
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: Texts.text(L10n, "videoCannotPlay")
            color: "white"
            font: Theme.text.bodyLarge
        }
        BusyIndicator {
            anchors.centerIn: parent
            visible: !viewer.failed && !viewer.ready
            running: visible
            palette.dark: "white"
        }
    }

    Row {
        id: controls
        objectName: "video-controls"
        visible: viewer.ready
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 12
        x: 8
        width: parent.width - 16
        height: 48
        spacing: 8
        ToolButton {
            id: playButton
            objectName: "video-play"
            icon.width: 24
            icon.height: 24
            anchors.verticalCenter: parent.verticalCenter
            icon.source: "image://icon/chats/icons/" + (viewer.playing ? "pause" : "play_arrow") + "?color=ffffff"
            onClicked: viewer.toggle()
        }
        Slider {
            id: seek
            objectName: "video-seek"
            anchors.verticalCenter: parent.verticalCenter
            width: parent.width - playButton.width - time.width - 2 * parent.spacing
            from: 0
            to: Math.max(1, viewer.player ? viewer.player.duration : 0)
            value: viewer.player ? viewer.player.position : 0
            onMoved: if (viewer.player) viewer.player.setPosition(value)
        }
        Text {
            id: time
            textFormat: Text.PlainText
            objectName: "video-time"
            anchors.verticalCenter: parent.verticalCenter
            color: "white"
            font.pixelSize: Theme.text.bodyMedium.pixelSize
            text: viewer.controller && viewer.player
                  ? viewer.controller.formatDuration(viewer.player.position) + " / "
                    + viewer.controller.formatDuration(viewer.player.duration) : ""
        }
    }
}
