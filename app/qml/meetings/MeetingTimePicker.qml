pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Templates as T
import Orlind.Base
import Orlind.Design
import Orlind.Controls

// Hours and minutes, 24-hour, picked from two lists. Each list takes a click on a row, the
// arrow keys once it has the focus, and one row per notch of the mouse wheel.
T.Popup {
    id: picker
    objectName: "meeting-time-picker"
    property int hour: 0
    property int minute: 0
    signal picked(int hour, int minute)
    parent: T.Overlay.overlay
    modal: true
    x: parent ? (parent.width - width) / 2 : 0
    y: parent ? (parent.height - height) / 2 : 0
    padding: 16
    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset, contentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset, contentHeight + topPadding + bottomPadding)
    function openAt(h: int, m: int) {
        picker.hour = h
        picker.minute = m
        picker.open()
        hours.show(ListView.Center)
        minutes.show(ListView.Center)
    }
    function two(n: int): string { return (n < 10 ? "0" : "") + n }
    background: Rectangle { radius: 16; color: Theme.scheme.surfaceContainerHigh }

    // One list of numbers from 0 to `count` - 1, `value` the chosen one.
    component NumberList: Item {
        id: numbers
        property int count: 0
        property int value: 0
        property string prefix: ""
        signal chosen(int value)
        width: 64
        height: 200
        clip: true
        activeFocusOnTab: true
        function show(mode) { list.positionViewAtIndex(numbers.value, mode) }
        // `to` kept among the rows; the chosen row stays in view.
        function choose(to: int) {
            const v = Math.max(0, Math.min(numbers.count - 1, to))
            if (v !== numbers.value) numbers.chosen(v)
            list.positionViewAtIndex(v, ListView.Contain)
        }
        Keys.onUpPressed: numbers.choose(numbers.value - 1)
        Keys.onDownPressed: numbers.choose(numbers.value + 1)
        ListView {
            id: list
            anchors.fill: parent
            model: numbers.count
            boundsBehavior: Flickable.StopAtBounds
            delegate: T.AbstractButton {
                id: row
                required property int index
                objectName: numbers.prefix + index
                width: 64
                height: 40
                focusPolicy: Qt.NoFocus
                contentItem: Text {
                    textFormat: Text.PlainText
                    text: picker.two(row.index)
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                    font: Theme.text.titleMedium
                    color: numbers.value === row.index ? Theme.scheme.onPrimary : Theme.scheme.onSurface
                }
                background: Rectangle { radius: 8; color: numbers.value === row.index ? Theme.scheme.primary : "transparent" }
                onClicked: {
                    numbers.forceActiveFocus()
                    numbers.choose(row.index)
                }
            }
        }
        // A notch is one row, however fast it came; the list itself does not scroll by it.
        MouseArea {
            anchors.fill: parent
            acceptedButtons: Qt.NoButton
            property int rest: 0
            onWheel: (event) => {
                rest += event.angleDelta.y
                const steps = rest > 0 ? Math.floor(rest / 120) : Math.ceil(rest / 120)
                rest -= steps * 120
                if (steps !== 0) numbers.choose(numbers.value - steps)
                event.accepted = true
            }
        }
    }

    Column {
        spacing: 12
        Row {
            spacing: 16
            NumberList {
                id: hours
                objectName: "meeting-hours"
                prefix: "meeting-hour-"
                count: 24
                value: picker.hour
                onChosen: (v) => picker.hour = v
            }
            NumberList {
                id: minutes
                objectName: "meeting-minutes"
                prefix: "meeting-minute-"
                count: 60
                value: picker.minute
                onChosen: (v) => picker.minute = v
            }
        }
        FilledButton {
            objectName: "meeting-time-ok"
            width: 2 * 64 + 16
            text: Texts.text(L10n, "ok")
            onClicked: { picker.close(); picker.picked(picker.hour, picker.minute) }
        }
    }
}
