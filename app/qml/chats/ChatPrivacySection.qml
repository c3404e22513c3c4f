import QtQuick
import Orlind.Design
import Orlind.Controls
import Orlind.Chats
import "ChatTexts.js" as Texts

// A chat's privacy settings, as the profile and group info screens embed
// them: the disappearing-message timer and screenshot blocking. The values
// shown are the ones given; they change after the refreshed chat list.
Column {
    id: root
    property string chatId: ""
    property int timer: 0
    property bool blockScreenshots: false
    property bool canChangeTimer: true
    readonly property bool simple: settingsProvider ? settingsProvider.simpleMode : false
    function hex(c) { return c.toString().substring(1) }

    ChatActions { id: actions; onSnack: (key) => snack.show(Texts.text(l10n, key)) }

    ListTile {
        objectName: "privacy-timer"
        width: root.width
        height: root.simple ? Math.max(64, implicitHeight) : implicitHeight
        enabled: root.canChangeTimer
        font: root.simple ? Theme.text.titleMedium : Theme.tokens.listTileTitle
        text: Texts.text(l10n, "timerMenu")
        subtitle: TimerTexts.description(l10n, root.timer)
                  + (root.canChangeTimer ? "" : " · " + Texts.text(l10n, "timerAdminsOnly"))
        leading: Component {
            Image {
                source: "image://icon/chats/icons/" + (root.timer < 1 ? "timer_off" : "timer")
                        + "?color=" + root.hex(Theme.scheme.onSurfaceVariant)
                sourceSize: Qt.size(24, 24)
            }
        }
        trailing: root.canChangeTimer ? chevron : null
        onClicked: sheet.ask(root.timer)
        Component {
            id: chevron
            Image {
                source: "image://icon/chats/icons/arrow_forward?color=" + root.hex(Theme.scheme.onSurfaceVariant)
                sourceSize: Qt.size(18, 18)
            }
        }
    }

    ListTile {
        objectName: "privacy-block-screenshots"
        width: root.width
        font: root.simple ? Theme.text.titleMedium : Theme.tokens.listTileTitle
        text: Texts.text(l10n, "secureChat")
        subtitle: Texts.text(l10n, "secureChatHint")
                  + (root.timer >= 1 ? "\n" + Texts.text(l10n, "secureTimerAuto") : "")
        leading: Component {
            Image {
                source: "image://icon/chats/icons/shield?color=" + root.hex(Theme.scheme.onSurfaceVariant)
                sourceSize: Qt.size(24, 24)
            }
        }
        trailing: Component {
            AppSwitch {
                objectName: "privacy-block-switch"
                checked: root.blockScreenshots || root.timer >= 1
                enabled: root.timer < 1
                // The switch follows the given value, not the click.
                onToggled: { const v = checked; checked = Qt.binding(() => root.blockScreenshots || root.timer >= 1); actions.setBlockScreenshots(root.chatId, v) }
            }
        }
        onClicked: if (root.timer < 1) actions.setBlockScreenshots(root.chatId, !root.blockScreenshots)
    }

    TimerSheet {
        id: sheet
        simple: root.simple
        onChosen: (v) => actions.changeTimer(root.chatId, root.timer, v)
    }

    SnackBar {
        id: snack
        function show(t) { text = t; open() }
        Timer { running: snack.visible; interval: 3000; onTriggered: snack.close() }
    }
}
