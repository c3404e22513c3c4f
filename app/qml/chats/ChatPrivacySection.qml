pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Templates as T
import Orlind.Base
import Orlind.Design
import Orlind.Controls
import Orlind.Chats

// A chat's privacy settings, as the profile and group info screens embed
// them: the disappearing-message timer and screenshot blocking. The values
// shown are the ones given; they change after the refreshed chat list.
Column {
    id: root
    property string chatId: ""
    property int timer: 0
    property bool blockScreenshots: false
    property bool canChangeTimer: true
    readonly property bool simple: AppWide.settings ? AppWide.settings.simpleMode : false
    function hex(c) { return c.toString().substring(1) }

    ChatActions { id: actions; onSnack: (key) => snack.show(Texts.text(L10n, key)) }

    ListTile {
        objectName: "privacy-timer"
        width: root.width
        height: root.simple ? Math.max(64, implicitHeight) : implicitHeight
        enabled: root.canChangeTimer
        font: root.simple ? Theme.text.titleMedium : Theme.tokens.listTileTitle
        text: Texts.text(L10n, "timerMenu")
        subtitle: TimerTexts.description(L10n.live, root.timer)
                  + (root.canChangeTimer ? "" : " · " + Texts.text(L10n, "timerAdminsOnly"))
        leading: Component {
            Image {
                source: "image://icon/chats/icons/" + (root.timer < 1 ? "timer_off" : "timer")
                        + "?color=" + root.hex(Theme.scheme.onSurfaceVariant)
                sourceSize.width: 24; sourceSize.height: 24
            }
        }
        trailing: root.canChangeTimer ? chevron : null
        onClicked: sheet.ask(root.timer)
        Component {
            id: chevron
            Image {
                source: "image://icon/chats/icons/arrow_forward?color=" + root.hex(Theme.scheme.onSurfaceVariant)
                sourceSize.width: 18; sourceSize.height: 18
            }
        }
    }

    // Three lines: its hint wraps instead of being cut.
    T.ItemDelegate {
        id: shotRow
        objectName: "privacy-block-screenshots"
        width: root.width
        leftPadding: Theme.tokens.listTilePaddingH
        rightPadding: Theme.tokens.listTilePaddingH
        topPadding: 8
        bottomPadding: 8
        implicitHeight: Math.max(56, implicitContentHeight + topPadding + bottomPadding)
        onClicked: if (root.timer < 1) actions.setBlockScreenshots(root.chatId, !root.blockScreenshots)
        background: Rectangle {
            color: shotRow.hovered ? Theme.tokens.hoverColor : "transparent"
            radius: Theme.tokens.listTileRadius
        }
        // Made here, not deferred: the ids inside it are read from outside it.
        contentItem: shotContent
        Row {
            id: shotContent
            spacing: 16
            Image {
                anchors.verticalCenter: parent.verticalCenter
                source: "image://icon/chats/icons/shield?color=" + root.hex(Theme.scheme.onSurfaceVariant)
                sourceSize.width: 24; sourceSize.height: 24
            }
            Column {
                anchors.verticalCenter: parent.verticalCenter
                width: shotRow.availableWidth - 24 - 16 - blockSwitch.width - 16
                WholeWords {
                    maxWidth: parent.width
                    text: Texts.text(L10n, "secureChat")
                    style: root.simple ? Theme.text.titleMedium : Theme.tokens.listTileTitle
                    color: Theme.tokens.listTileTitleColor
                }
                Text {
                    objectName: "privacy-block-hint"
                    width: parent.width
                    text: Texts.text(L10n, "secureChatHintDesktop")
                          + (root.timer >= 1 ? "\n" + Texts.text(L10n, "secureTimerAuto") : "")
                    font: Theme.text.bodyMedium
                    color: Theme.scheme.onSurfaceVariant
                    wrapMode: Text.WordWrap
                }
            }
            AppSwitch {
                id: blockSwitch
                objectName: "privacy-block-switch"
                anchors.verticalCenter: parent.verticalCenter
                checked: root.blockScreenshots || root.timer >= 1
                enabled: root.timer < 1
                // The switch follows the given value, not the click.
                onToggled: { const v = checked; checked = Qt.binding(() => root.blockScreenshots || root.timer >= 1); actions.setBlockScreenshots(root.chatId, v) }
            }
        }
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
