pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Templates as T
import Orlind.Design
import Orlind.App

// A passcode keypad: one place per digit, the digits, a delete key and, for a
// passcode of free length (4 to 6 digits), an OK key. A fixed `length` submits
// by itself on the last digit. Digits typed on the keyboard count while it has
// the focus. Its parts are named after `name` ("<name>-places", "<name>-key-1").
Column {
    id: entry
    property string name: "passcode"
    property int length: 0
    property bool keysEnabled: true
    property string entered: ""
    readonly property int places: length > 0 ? length : 6
    signal submitted(string digits)
    function t(key) { return L10n && typeof L10n[key] === "string" ? L10n[key] : "" }
    spacing: 24

    function clear() { entered = "" }
    function press(digit) {
        if (!keysEnabled || entered.length >= places) return
        entered += digit
        if (length > 0 && entered.length === length) submitted(entered)
    }
    function removeDigit() { if (keysEnabled) entered = entered.slice(0, -1) }
    function ok() { if (keysEnabled && length === 0 && entered.length >= 4) submitted(entered) }

    Keys.onPressed: (event) => {
        // By the typed text, so that any keyboard layout and the number pad work.
        if (/^[0-9]$/.test(event.text)) {
            entry.press(event.text); event.accepted = true
        } else if (event.key === Qt.Key_Backspace) {
            entry.removeDigit(); event.accepted = true
        } else if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter) {
            entry.ok(); event.accepted = true
        }
    }

    Row {
        objectName: entry.name + "-places"
        anchors.horizontalCenter: parent.horizontalCenter
        spacing: 16
        Repeater {
            model: entry.places
            Rectangle {
                required property int index
                width: 14; height: 14; radius: 7
                color: index < entry.entered.length ? Theme.scheme.primary : "transparent"
                border.width: 2
                border.color: Theme.scheme.primary
                opacity: entry.length > 0 || index < Math.max(4, entry.entered.length + 1) ? 1 : 0.38
            }
        }
    }
    Grid {
        objectName: entry.name + "-keypad"
        anchors.horizontalCenter: parent.horizontalCenter
        columns: 3
        spacing: 16
        Repeater {
            model: ["1", "2", "3", "4", "5", "6", "7", "8", "9", entry.length === 0 ? "ok" : "", "0", "del"]
            T.Button {
                id: key
                required property string modelData
                objectName: entry.name + "-key-" + modelData
                width: 72; height: 72
                // A blank keeps its cell so that 0 sits under 8.
                enabled: modelData !== "" && entry.keysEnabled && (modelData !== "ok" || entry.entered.length >= 4)
                opacity: modelData === "" ? 0 : enabled ? 1 : 0.38
                Accessible.name: modelData === "del" ? entry.t("appLockDeleteDigit") : modelData === "ok" ? entry.t("ok") : modelData
                onClicked: modelData === "del" ? entry.removeDigit() : modelData === "ok" ? entry.ok() : entry.press(modelData)
                background: Rectangle {
                    radius: width / 2
                    color: key.modelData === "del" || key.modelData === "ok" ? "transparent"
                         : key.pressed ? Design.alpha(Theme.scheme.primary, 0.24) : Theme.scheme.surfaceContainerHigh
                }
                contentItem: Text {
                    textFormat: Text.PlainText
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                    font.pixelSize: key.modelData === "del" || key.modelData === "ok" ? 22 : 28
                    color: Theme.scheme.onSurface
                    text: key.modelData === "del" ? "\u232B" : key.modelData === "ok" ? entry.t("ok") : key.modelData
                }
            }
        }
    }
}
