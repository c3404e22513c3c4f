import QtQuick

// A voice note's waveform, or a recording's live levels: round-capped bars
// laid out by the voice controller, the played ones in their own colour.
Item {
    id: wave
    property var voice: null
    property var samples: []
    property real progress: 0
    property color playedColor: "white"
    property color unplayedColor: "grey"
    readonly property var bars: voice && width > 0 ? voice.bars(samples, width, height, progress) : []

    Repeater {
        model: wave.bars
        Rectangle {
            required property var modelData
            x: modelData.x - modelData.w / 2
            y: modelData.y
            width: modelData.w
            height: modelData.h
            radius: modelData.w / 2
            color: modelData.played ? wave.playedColor : wave.unplayedColor
        }
    }
}
