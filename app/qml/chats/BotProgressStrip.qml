pragma ComponentBehavior: Bound
import QtQuick
import Orlind.Base
import Orlind.Design
import Orlind.Chats

// Ten segments in the online green: those below the reported progress dim,
// the rest lit; while active a bright band runs from the first lit segment
// past the last one every 1.8 s. Announced as one live region.
Row {
    id: strip
    objectName: "bot-progress-strip"
    // 0..1, or negative for none.
    property real progress: -1
    property bool active: true
    property real segmentHeight: 6
    readonly property int first: BotLooks.firstSegment(strip.progress)
    // The head moves from the first lit segment to 13 in one cycle.
    property real phase
    readonly property real head: strip.first + strip.phase * (10 - strip.first + 3)
    spacing: 4
    Accessible.role: Accessible.ProgressBar
    Accessible.name: Texts.text(L10n, "botWorking")

    NumberAnimation {
        target: strip
        property: "phase"
        from: 0
        to: 1
        duration: 1800
        loops: Animation.Infinite
        running: strip.active && strip.visible
    }
    Repeater {
        model: 10
        delegate: Rectangle {
            required property int index
            objectName: "bot-progress-seg-" + index
            width: (strip.width - 9 * strip.spacing) / 10
            height: strip.segmentHeight
            radius: height / 2
            color: Design.alpha(Theme.chat.online, BotLooks.segmentAlpha(index, strip.first, strip.head, strip.active))
            Accessible.ignored: true
        }
    }
}
