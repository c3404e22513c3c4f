pragma ComponentBehavior: Bound
import QtQuick
import Orlind.Base
import Orlind.Design
import Orlind.Controls
import Orlind.Safety

// The app lock's settings: the switch, the passcode change, locking now and the
// auto-lock delay. Turning the lock on, off or changing the passcode shows a keypad in
// the page's place; its back button leaves it without a change. The flow
// decides; this page draws what it says.
Rectangle {
    id: page
    objectName: "app-lock-page"
    property var lock: AppWide.appLock
    readonly property bool on: lock ? lock.enabled : false
    color: Theme.scheme.surface

    AppLockSettingsFlow {
        id: flow
        lock: page.lock
    }
    // A new keypad stage starts empty.
    readonly property string stage: flow.stage
    onStageChanged: keypad.clear()
    // Back while a keypad shows leaves the keypad, not the page.
    Keys.onEscapePressed: (event) => { event.accepted = flow.stage.length > 0; if (event.accepted) flow.leave() }

    AppBar {
        id: bar
        objectName: "app-lock-title"
        anchors.top: parent.top
        width: parent.width
        title: Texts.text(L10n, "appLock")
        leading: [
            BackButton {
                objectName: "app-lock-back"
                onClicked: flow.stage.length > 0 ? flow.leave() : AppWide.router.pop()
            }
        ]
    }

    Flickable {
        objectName: "app-lock-list"
        visible: flow.stage.length === 0
        anchors.top: bar.bottom
        anchors.bottom: parent.bottom
        anchors.horizontalCenter: parent.horizontalCenter
        width: Math.min(parent.width, 640)
        contentHeight: list.implicitHeight + 24
        clip: true
        Column {
            id: list
            width: parent.width
            ListTile {
                id: switchRow
                objectName: "app-lock-switch-row"
                width: parent.width
                text: Texts.text(L10n, "appLock")
                leading: Component {
                    Image {
                        width: 24; height: 24; sourceSize.width: 24; sourceSize.height: 24
                        source: "image://icon/chats/icons/" + (page.on ? "lock_outline" : "lock_open_outline")
                                + "?color=" + Theme.scheme.onSurfaceVariant.toString().substring(1)
                    }
                }
                trailing: Component {
                    AppSwitch {
                        objectName: "app-lock-switch"
                        checked: page.on
                        enabled: !flow.busy
                        // The switch shows the lock's state; a move asks first.
                        onToggled: { const wanted = checked; checked = Qt.binding(() => page.on); flow.switchLock(wanted) }
                    }
                }
                onClicked: flow.switchLock(!page.on)
            }
            Text {
                objectName: "app-lock-hint"
                textFormat: Text.PlainText
                x: 16
                width: parent.width - 32
                bottomPadding: 16
                wrapMode: Text.Wrap
                font: Theme.text.bodyMedium
                color: Theme.scheme.onSurfaceVariant
                text: Texts.text(L10n, "appLockHint")
            }
            ListTile {
                objectName: "app-lock-change"
                visible: page.on
                width: parent.width
                text: Texts.text(L10n, "appLockChange")
                onClicked: flow.changePasscode()
            }
            ListTile {
                objectName: "app-lock-now"
                visible: page.on
                width: parent.width
                text: Texts.text(L10n, "appLockNow")
                onClicked: page.lock.lock()
            }
            Text {
                objectName: "app-lock-auto-title"
                visible: page.on
                textFormat: Text.PlainText
                x: 16
                topPadding: 16
                bottomPadding: 8
                font: Theme.text.titleSmall
                color: Theme.scheme.primary
                text: Texts.text(L10n, "appLockAutoLock")
            }
            Repeater {
                model: page.on ? [
                    { name: "immediately", key: "appLockAutoImmediately" },
                    { name: "minute", key: "appLockAutoMinute" },
                    { name: "fiveMinutes", key: "appLockAutoFiveMinutes" },
                    { name: "hour", key: "appLockAutoHour" }
                ] : []
                delegate: ListTile {
                    id: choice
                    required property var modelData
                    readonly property bool chosen: flow.autoLock === modelData.name
                    objectName: "app-lock-auto-" + modelData.name
                    width: list.width
                    text: L10n[modelData.key]
                    selected: chosen
                    Accessible.role: Accessible.RadioButton
                    Accessible.checked: chosen
                    leading: Component {
                        Rectangle {
                            width: 20; height: 20; radius: 10
                            color: "transparent"
                            border.width: 2
                            border.color: choice.chosen ? Theme.scheme.primary : Theme.scheme.onSurfaceVariant
                            Rectangle {
                                anchors.centerIn: parent
                                visible: choice.chosen
                                width: 10; height: 10; radius: 5
                                color: Theme.scheme.primary
                            }
                        }
                    }
                    onClicked: flow.setAutoLock(modelData.name)
                }
            }
        }
    }

    // The keypad of a stage: a new passcode (twice) or the current one.
    Item {
        objectName: "passcode-" + flow.stage
        visible: flow.stage.length > 0
        anchors.top: bar.bottom
        anchors.bottom: parent.bottom
        width: parent.width
        onVisibleChanged: if (visible) keypad.forceActiveFocus()
        PasscodeEntry {
            id: keypad
            anchors.centerIn: parent
            readonly property bool confirming: flow.stage === "confirm"
            title: confirming ? Texts.text(L10n, "appLockCurrentTitle")
                 : flow.stage === "repeat" ? Texts.text(L10n, "appLockRepeatTitle") : Texts.text(L10n, "appLockSetTitle")
            error: confirming ? (flow.wrong || flow.waitSeconds > 0) : flow.mismatch
            message: confirming
                     ? (flow.waitSeconds > 0 ? L10n.live.format("appLockWait", [flow.waitSeconds])
                                             : flow.wrong ? Texts.text(L10n, "appLockWrong") : "")
                     : flow.mismatch ? Texts.text(L10n, "appLockMismatch") : Texts.text(L10n, "appLockSetHint")
            simpleMode: AppWide.settings ? AppWide.settings.simpleMode : false
            length: flow.length
            keysEnabled: !flow.busy
            onSubmitted: (digits) => {
                flow.submit(digits)
                // A stage that moved on starts empty; a refused passcode clears once answered.
                if (!flow.busy) answer(false)
            }
        }
    }
    Connections {
        target: flow
        function onBusyChanged() { if (!flow.busy) keypad.answer(false) }
    }
}
