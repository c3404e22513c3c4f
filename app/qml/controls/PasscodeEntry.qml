pragma ComponentBehavior: Bound
import QtQuick
import Orlind.Base
import Orlind.Design

// A passcode keypad: the title, a row of dots, a message line and a three-by-four
// grid of round keys. A fixed `length` submits by itself on the last digit; without
// one the passcode is 4 to 6 digits and the OK key (or Enter) submits it. Digits
// typed on the keyboard count while it has the focus.
//
// `submitted` hands the digits over and makes the keypad busy; the owner answers
// with `answer(accepted)`: accepted keeps the digits, anything else clears them.
Column {
    id: entry
    property string title: ""
    property int length: 0
    property string message: ""
    property bool error: false
    property bool simpleMode: false
    // Digit keys and typed digits work only while true; delete always works.
    property bool keysEnabled: true
    // Drawn in the bottom-left slot instead of the OK key (a `PasscodeExtraKey`).
    property Component extraKey: null
    property string entered: ""
    property bool busy: false
    signal submitted(string digits)

    readonly property real keySize: simpleMode ? 84 : 68
    readonly property int _max: length > 0 ? length : 6
    readonly property bool _canSubmit: length === 0 && entered.length >= 4 && !busy
    readonly property int dotCount: length > 0 ? length : Math.max(4, entered.length)
    readonly property real bodySize: Theme.text.bodyMedium.pixelSize > 0 ? Theme.text.bodyMedium.pixelSize : 14

    function t(key) { return L10n && typeof L10n[key] === "string" ? L10n[key] : "" }
    function clear() { entered = ""; busy = false }
    function _digit(d) {
        if (busy || !keysEnabled || entered.length >= _max) return
        entered += d
        if (length > 0 && entered.length === length) _submit()
    }
    function _backspace() {
        if (busy || entered.length === 0) return
        entered = entered.slice(0, -1)
    }
    function _submit() {
        if (busy || !keysEnabled) return
        busy = true
        submitted(entered)
    }
    function answer(accepted) {
        busy = false
        if (!accepted) entered = ""
    }
    // One keyboard event: true when the keypad used it.
    function _onAnyKey(event) {
        // By the typed text, so that any keyboard layout and the number pad work.
        if (event.text.length === 1 && "0123456789".indexOf(event.text) >= 0) { _digit(event.text); return true }
        if (event.key === Qt.Key_Backspace) { _backspace(); return true }
        if ((event.key === Qt.Key_Return || event.key === Qt.Key_Enter) && _canSubmit) { _submit(); return true }
        return false
    }

    width: Math.min(3 * keySize + 128, parent ? parent.width : 3 * keySize + 128)
    spacing: 16
    Keys.onPressed: (event) => { event.accepted = entry._onAnyKey(event) }

    Text {
        objectName: "passcode-title"
        textFormat: Text.PlainText
        width: parent.width
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        font.family: Theme.text.titleLarge.family
        font.pixelSize: Theme.text.titleLarge.pixelSize * (entry.simpleMode ? 1.2 : 1)
        font.weight: Font.DemiBold
        color: Theme.scheme.onSurface
        text: entry.title
    }
    Row {
        objectName: "passcode-dots"
        anchors.horizontalCenter: parent.horizontalCenter
        // "2/4": digits entered of the places shown.
        readonly property string label: entry.entered.length + "/" + entry.dotCount
        Accessible.role: Accessible.StaticText
        Accessible.name: label
        Repeater {
            model: entry.dotCount
            Item {
                id: dot
                required property int index
                readonly property real size: entry.simpleMode ? 18 : 14
                width: size + 16; height: size
                Rectangle {
                    x: 8
                    width: dot.size; height: dot.size; radius: dot.size / 2
                    color: dot.index < entry.entered.length ? Theme.scheme.primary : "transparent"
                    border.width: 2
                    border.color: dot.index < entry.entered.length ? Theme.scheme.primary : Theme.scheme.outline
                    Behavior on color { ColorAnimation { duration: 120 } }
                }
            }
        }
    }
    // Two lines' room keeps the keypad still for a short message; a longer one (what to do
    // about another keyring) is read whole, and the keypad moves down for it.
    Item {
        width: parent.width
        height: Math.max(3 * entry.bodySize, messageText.implicitHeight)
        Text {
            id: messageText
            objectName: "passcode-message"
            textFormat: Text.PlainText
            width: parent.width
            anchors.verticalCenter: parent.verticalCenter
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            wrapMode: Text.Wrap
            font: Theme.text.bodyMedium
            color: entry.error ? Theme.scheme.error : Theme.scheme.onSurfaceVariant
            text: entry.message
            // Plain text is not on the accessibility tree by itself: a screen reader would
            // hear the keypad without the line that says why a passcode was turned down.
            Accessible.role: entry.error ? Accessible.AlertMessage : Accessible.StaticText
            Accessible.name: text
        }
    }
    Grid {
        objectName: "passcode-keypad"
        anchors.horizontalCenter: parent.horizontalCenter
        columns: 3
        rowSpacing: 12
        columnSpacing: Math.max(0, (entry.width - 3 * entry.keySize) / 4)
        Repeater {
            model: ["1", "2", "3", "4", "5", "6", "7", "8", "9"]
            PasscodeKey {
                id: digitKey
                required property string modelData
                objectName: "passcode-key-" + modelData
                size: entry.keySize
                label: modelData
                enabled: entry.keysEnabled
                onClicked: entry._digit(modelData)
                Text {
                    anchors.centerIn: parent
                    textFormat: Text.PlainText
                    font.pixelSize: entry.keySize * 0.4
                    color: Theme.scheme.onSurface
                    text: digitKey.modelData
                }
            }
        }
        // The bottom-left slot: the extra key, else OK for a free length, else a blank.
        Item {
            width: entry.keySize; height: entry.keySize
            ComponentSlot {
                anchors.fill: parent
                component: entry.extraKey
            }
            PasscodeKey {
                objectName: "passcode-ok"
                visible: entry.extraKey === null && entry.length === 0
                size: entry.keySize
                label: entry.t("ok")
                enabled: entry._canSubmit
                onClicked: entry._submit()
                Image {
                    anchors.centerIn: parent
                    readonly property real side: Math.round(entry.keySize * 0.42)
                    width: side; height: side
                    sourceSize.width: side; sourceSize.height: side
                    source: "image://icon/chats/icons/done?color="
                            + (entry._canSubmit ? Theme.scheme.primary : Theme.scheme.onSurface).toString().substring(1)
                }
            }
        }
        PasscodeKey {
            objectName: "passcode-key-0"
            size: entry.keySize
            label: "0"
            enabled: entry.keysEnabled
            onClicked: entry._digit("0")
            Text {
                anchors.centerIn: parent
                textFormat: Text.PlainText
                font.pixelSize: entry.keySize * 0.4
                color: Theme.scheme.onSurface
                text: "0"
            }
        }
        PasscodeKey {
            objectName: "passcode-backspace"
            size: entry.keySize
            label: entry.t("appLockDeleteDigit")
            enabled: entry.entered.length > 0
            onClicked: entry._backspace()
            Text {
                anchors.centerIn: parent
                textFormat: Text.PlainText
                font.pixelSize: entry.keySize * 0.36
                color: Theme.scheme.onSurface
                text: "\u232B"
            }
        }
    }
}
