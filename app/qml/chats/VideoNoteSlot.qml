pragma ComponentBehavior: Bound
import QtQuick

// The composer's place for its recording buttons, as wide as those shown and
// each aligned to its bottom: the video-note button (when there is one), then
// the microphone button.
Row {
    objectName: "video-note-slot"
    spacing: 4
}
