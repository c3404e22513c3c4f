pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Templates as T
import Orlind.Base
import Orlind.Design
import Orlind.Controls
import Orlind.Chats

// The choice of a disappearing-message timer: off, after reading or after
// sending, with a slider over the offered steps. `chosen` reports the value.
BottomSheet {
    id: sheet
    objectName: "timer-sheet"
    property bool simple: false
    property string title: Texts.text(L10n, "timerMenu")
    property var hints: [Texts.text(L10n, "timerSheetHint")]
    signal chosen(int seconds)
    parent: T.Overlay.overlay
    // Slides all the way in and out (a drawer without transitions stays at its edge).
    enter: Transition { NumberAnimation { property: "position"; to: 1; duration: 150 } }
    exit: Transition { NumberAnimation { property: "position"; to: 0; duration: 150 } }
    function ask(current) { timerState.current = current; open() }

    TimerSheetState { id: timerState }

    // The sheet's one child: it sizes the sheet (an id inside a deferred contentItem
    // would make it immediate).
    Column {
        width: sheet.availableWidth
        spacing: 8
        Text {
            textFormat: Text.PlainText
            width: parent.width
            text: sheet.title
            font: Theme.text.titleLarge
            color: Theme.scheme.onSurface
            wrapMode: Text.WordWrap
        }
        Repeater {
            model: sheet.hints
            delegate: Text {
                id: hint
                textFormat: Text.PlainText
                required property var modelData
                width: sheet.availableWidth
                text: hint.modelData
                font: Theme.text.bodyMedium
                color: Theme.scheme.onSurfaceVariant
                wrapMode: Text.WordWrap
            }
        }
        Repeater {
            model: [
                { mode: "off", key: "timer-mode-off", label: "timerOff" },
                { mode: "afterReading", key: "timer-mode-read", label: "timerModeRead" },
                { mode: "afterSending", key: "timer-mode-send", label: "timerModeSend" }
            ]
            delegate: Column {
                id: modeRow
                required property var modelData
                width: sheet.availableWidth
                ListTile {
                    objectName: modeRow.modelData.key
                    width: parent.width
                    height: sheet.simple ? Math.max(60, implicitHeight) : implicitHeight
                    font: sheet.simple ? Theme.text.titleMedium : Theme.tokens.listTileTitle
                    selected: timerState.mode === modeRow.modelData.mode
                    text: Texts.text(L10n, modeRow.modelData.label)
                    onClicked: timerState.mode = modeRow.modelData.mode
                }
                Column {
                    visible: timerState.mode === modeRow.modelData.mode && modeRow.modelData.mode !== "off"
                    width: parent.width
                    Text {
                        textFormat: Text.PlainText
                        objectName: "timer-value"
                        width: parent.width
                        horizontalAlignment: Text.AlignHCenter
                        text: TimerTexts.label(L10n.live, timerState.value)
                        font.pixelSize: Theme.text.headlineSmall.pixelSize
                        font.weight: 600
                        color: Theme.scheme.primary
                    }
                    TimerStepSlider {
                        objectName: modeRow.modelData.mode === "afterReading" ? "timer-read-slider" : "timer-send-slider"
                        readonly property bool reading: modeRow.modelData.mode === "afterReading"
                        width: parent.width
                        to: (reading ? timerState.readCount : timerState.sendCount) - 1
                        value: reading ? timerState.readIndex : timerState.sendIndex
                        onMoved: reading ? timerState.readIndex = Math.round(value) : timerState.sendIndex = Math.round(value)
                        Accessible.name: TimerTexts.label(L10n.live, reading ? timerState.readStep(Math.round(value)) : timerState.sendStep(Math.round(value)))
                    }
                }
            }
        }
        Text {
            textFormat: Text.PlainText
            objectName: "timer-legacy"
            visible: timerState.legacy > 0
            width: parent.width
            text: L10n ? L10n.live.format("timerLegacy", [TimerTexts.label(L10n.live, timerState.legacy)]) : ""
            font: Theme.text.bodyMedium
            color: Theme.scheme.onSurfaceVariant
            wrapMode: Text.WordWrap
        }
        FilledButton {
            objectName: "timer-done"
            width: sheet.simple ? parent.width : implicitWidth
            height: sheet.simple ? 56 : implicitHeight
            anchors.right: sheet.simple ? undefined : parent.right
            text: Texts.text(L10n, "done")
            onClicked: { const v = timerState.value; sheet.close(); sheet.chosen(v) }
        }
    }
}
