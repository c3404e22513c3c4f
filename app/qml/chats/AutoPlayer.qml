import QtQuick
import QtMultimedia

// A player that starts as soon as it is made, with an audio output of its own;
// `broken` once its media cannot play.
MediaPlayer {
    readonly property bool broken: error !== MediaPlayer.NoError || mediaStatus === MediaPlayer.InvalidMedia
    audioOutput: AudioOutput {}
    Component.onCompleted: play()
}
