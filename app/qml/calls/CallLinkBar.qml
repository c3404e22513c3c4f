import QtQuick
import Orlind.Base
import Orlind.Design
import Orlind.Controls
import "../../qml/calls/callLinkColours.js" as Last

// One side's link quality beside the peer's portrait: a slim rounded bar in the level's
// colour, which fades from the colour this side showed last.
Rectangle {
    id: bar
    property string level: "unknown"  // unknown, good, fair, poor
    property bool theirs: false
    property bool between: false
    property var l10n
    property real barHeight: 96
    readonly property color levelColor: bar.level === "good" ? Theme.chat.success
                                      : bar.level === "fair" ? Theme.chat.warning
                                      : bar.level === "poor" ? Theme.chat.danger
                                      : (Theme.scheme.outlineVariant || Theme.scheme.onBackground)
    readonly property string levelWord: !l10n ? bar.level
        : bar.level === "good" ? l10n.callLinkGood : bar.level === "fair" ? l10n.callLinkFair
        : bar.level === "poor" ? l10n.callLinkPoor : l10n.callLinkUnknown
    readonly property string text: !l10n ? "" : l10n.format(bar.between ? "callLinkBetween"
                                                             : bar.theirs ? "callLinkTheirs" : "callLinkYours", [bar.levelWord])
    readonly property bool motion: AppWide.motionEnabled
                                   ? AppWide.motionEnabled.on : false
    objectName: bar.theirs ? "call-link-theirs" : "call-link-yours"
    width: 6
    height: bar.barHeight
    radius: 3
    Accessible.role: Accessible.Indicator
    Accessible.name: bar.text

    function show() {
        const side = bar.theirs ? "theirs" : "own"
        const from = Last.last[side]
        const to = String(bar.levelColor)
        Last.last[side] = to
        fade.stop()
        if (bar.motion && from !== undefined && from !== to) {
            fade.from = from
            fade.to = bar.levelColor
            fade.start()
        } else {
            bar.color = bar.levelColor
        }
    }
    onLevelColorChanged: show()
    Component.onCompleted: show()
    ColorAnimation on color { id: fade; running: false; duration: 220; easing.type: Easing.OutCubic }

    HoverHandler { id: hover }
    AppToolTip { visible: hover.hovered; text: bar.text }
}
