pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Templates as T
import Orlind.Base
import Orlind.Design
import Orlind.Controls

// The bot's commands above the composer, one chip each: a tap (or Return or
// Space on the focused chip) sends the command at once. One line that scrolls
// sideways, or in the large layout chips that wrap onto at most three lines
// and scroll beyond them. The arrow keys move between chips; Escape and the
// up arrow go back to the composer. Labels come from the catalogue, or are
// the command itself, which is plain Latin text by construction.
Item {
    id: bar
    objectName: "bot-commands"
    // {command, labelKey} per chip, in order.
    required property var chips
    required property bool large
    signal chosen(string command)
    // The focus goes back to the composer.
    signal leaveAsked()

    readonly property int chipHeight: bar.large ? 44 : 32
    readonly property int spacing: 8
    // Room for three lines of wrapped chips before the bar scrolls.
    readonly property real maxHeight: 3 * bar.chipHeight + 2 * bar.spacing + 16
    implicitHeight: bar.chips.length === 0 ? 0
                  : bar.large ? Math.min(wrapped.implicitHeight + 16, bar.maxHeight) : bar.chipHeight + 16

    // Focuses the first chip; false when there is none.
    function focusFirst() {
        const first = bar.chipAt(0)
        if (!first) return false
        first.forceActiveFocus(Qt.TabFocusReason)
        return true
    }
    function chipAt(index) {
        if (bar.large) return index >= 0 && index < wrappedChips.count ? wrappedChips.itemAt(index) : null
        if (index < 0 || index >= line.count) return null
        line.positionViewAtIndex(index, ListView.Contain)
        return line.itemAtIndex(index)
    }
    function step(from, by) {
        const next = bar.chipAt(from + by)
        if (next) next.forceActiveFocus(Qt.TabFocusReason)
    }

    component Chip: T.Button {
        id: chip
        required property var modelData
        required property int index
        readonly property string command: chip.modelData.command
        readonly property string label: chip.modelData.labelKey ? Texts.text(L10n, chip.modelData.labelKey) : ""
        objectName: "bot-cmd-" + chip.command
        height: bar.chipHeight
        width: Math.min(implicitWidth, bar.width - 16)
        implicitWidth: implicitContentWidth + leftPadding + rightPadding
        leftPadding: bar.large ? 16 : 12
        rightPadding: bar.large ? 16 : 12
        focusPolicy: Qt.StrongFocus
        text: chip.label.length > 0 ? chip.label : chip.command
        Accessible.name: chip.text
        Accessible.description: chip.command
        contentItem: Text {
            text: chip.text
            textFormat: Text.PlainText
            font: Texts.font(bar.large ? Theme.text.bodyLarge : Theme.text.labelLarge, -1)
            color: Theme.scheme.onSecondaryContainer
            verticalAlignment: Text.AlignVCenter
            elide: Text.ElideRight
            maximumLineCount: 1
        }
        background: Rectangle {
            radius: 8
            color: chip.down ? Qt.darker(Theme.scheme.secondaryContainer, 1.08)
                 : chip.hovered ? Qt.lighter(Theme.scheme.secondaryContainer, 1.04)
                 : Theme.scheme.secondaryContainer
            border.width: chip.activeFocus ? 2 : 0
            border.color: Theme.scheme.primary
        }
        AppToolTip { visible: chip.hovered; text: chip.command }
        onClicked: bar.chosen(chip.command)
        Keys.onPressed: (event) => {
            if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter) {
                bar.chosen(chip.command)
            } else if (event.key === Qt.Key_Right || event.key === Qt.Key_Down && bar.large) {
                bar.step(chip.index, 1)
            } else if (event.key === Qt.Key_Left) {
                bar.step(chip.index, -1)
            } else if (event.key === Qt.Key_Escape || event.key === Qt.Key_Up) {
                bar.leaveAsked()
            } else {
                return
            }
            event.accepted = true
        }
    }

    // The normal layout: one line.
    ListView {
        id: line
        visible: !bar.large
        anchors.fill: parent
        anchors.margins: 8
        orientation: ListView.Horizontal
        spacing: bar.spacing
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        model: bar.large ? [] : bar.chips
        delegate: Chip {}
    }
    // The large layout: chips that wrap, aligned to the start.
    Flickable {
        id: wrappedView
        visible: bar.large
        anchors.fill: parent
        anchors.margins: 8
        contentHeight: wrapped.implicitHeight
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        Flow {
            id: wrapped
            width: wrappedView.width
            spacing: bar.spacing
            Repeater {
                id: wrappedChips
                model: bar.large ? bar.chips : []
                delegate: Chip {}
            }
        }
    }
}
