pragma ComponentBehavior: Bound
import QtQuick
import Orlind.Design

// A wheel of rows that snaps to the middle one; every row it rests on or turns
// past is reported once. A notch of the mouse wheel moves it one row, a click
// takes the row clicked, and the arrow keys step it while it has the focus. Rows
// before `first` are shown faded and cannot be chosen (a time that became past while
// it was chosen stays, faded, for the page to say so).
Item {
    id: wheel
    property var labels: []
    property int current: 0
    property int first: 0
    signal picked(int index)
    height: 180
    clip: true
    activeFocusOnTab: true
    Accessible.role: Accessible.List

    // The row `index`, kept among the rows that can be chosen.
    function choose(index: int) {
        const last = (wheel.labels ? wheel.labels.length : 0) - 1
        const to = Math.max(Math.min(index, last), Math.min(wheel.first, last))
        if (to >= 0 && to !== list.currentIndex) list.currentIndex = to
    }
    Keys.onUpPressed: wheel.choose(list.currentIndex - 1)
    Keys.onDownPressed: wheel.choose(list.currentIndex + 1)

    ListView {
        id: list
        anchors.fill: parent
        model: wheel.labels
        preferredHighlightBegin: height / 2 - 20
        preferredHighlightEnd: height / 2 + 20
        highlightRangeMode: ListView.StrictlyEnforceRange
        highlightMoveDuration: 0
        snapMode: ListView.SnapToItem
        boundsBehavior: Flickable.StopAtBounds
        property bool ready: false
        Component.onCompleted: { currentIndex = wheel.current; ready = true }
        onCurrentIndexChanged: {
            if (!ready || currentIndex < 0) return
            if (currentIndex !== wheel.current) wheel.picked(currentIndex)
        }
        // A drag moves the rows without making the middle one current: where they come to
        // rest, the row in the middle is the one picked.
        onMovementEnded: wheel.choose(indexAt(width / 2, contentY + height / 2))
        delegate: Text {
            id: row
            required property int index
            required property string modelData
            readonly property bool past: index < wheel.first
            width: ListView.view.width
            height: 40
            textFormat: Text.PlainText
            text: modelData
            font.pixelSize: 20
            color: index === list.currentIndex ? Theme.scheme.onSecondaryContainer : Theme.scheme.onSurfaceVariant
            opacity: past ? 0.38 : 1
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            elide: Text.ElideRight
            Accessible.role: Accessible.ListItem
            Accessible.name: modelData
            Accessible.selected: index === list.currentIndex
            TapHandler {
                onTapped: {
                    wheel.forceActiveFocus()
                    if (!row.past) wheel.choose(row.index)
                }
            }
        }
    }
    // The band behind the middle row, where the chosen row rests: a plain item rather than
    // the list's highlight, which the list would make from a component of its own.
    Rectangle {
        z: -1
        y: wheel.height / 2 - 20
        width: wheel.width
        height: 40
        radius: 8
        color: Theme.scheme.secondaryContainer
    }
    // The wheel turns by whole notches: a notch is one row, however fast it came.
    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.NoButton
        property int rest: 0
        onWheel: (event) => {
            rest += event.angleDelta.y
            const steps = rest > 0 ? Math.floor(rest / 120) : Math.ceil(rest / 120)
            rest -= steps * 120
            if (steps !== 0) wheel.choose(list.currentIndex - steps)
            event.accepted = true
        }
    }
    onCurrentChanged: if (list.currentIndex !== current) list.currentIndex = current
}
