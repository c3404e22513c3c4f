import QtQuick
import Orlind.Design
import Orlind.Controls

// One option of a poll: its mark, text and, once results are shown, its share
// as a percentage and a bar.
Item {
    id: row
    property string text: ""
    property real share: 0
    property int percent: 0
    property bool mine: false
    property bool resultsShown: false
    property bool tappable: false
    property bool simple: false
    signal tapped()

    readonly property real markSize: simple ? 26 : 20
    readonly property color ink: Theme.scheme.onSurface
    implicitHeight: Math.max(markSize, label.implicitHeight) + (resultsShown ? 10 : 0) + 8

    TintedIcon {
        id: mark
        objectName: row.mine ? "poll-option-mine" : "poll-option-mark"
        y: 4
        name: row.mine ? "check_circle" : "radio_unchecked"
        tint: row.mine ? Theme.scheme.primary : Design.alpha(row.ink, 0.5)
        size: row.markSize
    }
    Text {
        id: label
        x: mark.width + 10
        y: 4 + (row.markSize - Math.min(row.markSize, implicitHeight)) / 2
        width: row.width - x - (percentText.visible ? percentText.implicitWidth + 8 : 0)
        textFormat: Text.PlainText
        text: row.text
        font: row.simple ? Theme.text.titleMedium : Theme.text.bodyLarge
        color: row.ink
        wrapMode: Text.Wrap
    }
    Text {
        id: percentText
        objectName: "poll-percent"
        visible: row.resultsShown
        anchors.right: parent.right
        y: label.y
        textFormat: Text.PlainText
        text: row.percent + "%"
        font: row.simple ? Theme.text.titleSmall : Theme.text.labelLarge
        color: row.ink
    }
    Rectangle {  // the track, and the share filled on it
        objectName: "poll-bar"
        visible: row.resultsShown
        x: label.x
        y: Math.max(label.y + label.implicitHeight, mark.y + mark.height) + 4
        width: row.width - x
        height: 4
        radius: 2
        color: Design.alpha(row.ink, 0.1)
        Rectangle {
            width: parent.width * Math.max(0, Math.min(1, row.share))
            height: parent.height
            radius: 2
            color: row.mine ? Theme.scheme.primary : Design.alpha(Theme.scheme.primary, 0.5)
        }
    }
    TapHandler {
        enabled: row.tappable
        onTapped: row.tapped()
    }
}
