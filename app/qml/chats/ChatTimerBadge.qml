import QtQuick
import QtQuick.Templates as T
import Orlind.Base
import Orlind.Design
import Orlind.Controls
import Orlind.Chats

// The chip in a chat's header while disappearing messages are on: a timer and
// the short time. A tap runs `tapped` when the person may change the timer.
T.AbstractButton {
    id: chip
    objectName: "chat-timer-badge"
    property int seconds: 0
    property bool simple: false
    property bool tappable: false
    signal tapped()
    visible: seconds > 0
    enabled: tappable
    focusPolicy: tappable ? Qt.StrongFocus : Qt.NoFocus
    leftInset: 4
    rightInset: 4
    leftPadding: (simple ? 12 : 8) + 4
    rightPadding: (simple ? 12 : 8) + 4
    implicitWidth: Math.max(simple ? 56 + 8 : 0, implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: simple ? 44 : 32
    readonly property string description: TimerTexts.description(L10n.live, seconds)
    Accessible.role: tappable ? Accessible.Button : Accessible.StaticText
    Accessible.name: L10n ? L10n.live.format("timerBadgeTooltip", [description]) : ""
    onClicked: if (tappable) tapped()
    AppToolTip { visible: chip.hovered; text: chip.Accessible.name }

    background: Rectangle {
        radius: height / 2
        color: Theme.scheme.secondaryContainer
    }
    contentItem: Row {
        spacing: 4
        TintedIcon {
            anchors.verticalCenter: parent.verticalCenter
            size: chip.simple ? 22 : 18
            name: "timer"
            tint: Theme.scheme.onSecondaryContainer
        }
        Text {
            textFormat: Text.PlainText
            objectName: "chat-timer-badge-text"
            anchors.verticalCenter: parent.verticalCenter
            text: TimerTexts.shortLabel(L10n.live, chip.seconds)
            font.family: Theme.text.labelLarge.family
            font.pixelSize: chip.simple ? 16 : 13
            font.weight: 600
            color: Theme.scheme.onSecondaryContainer
        }
    }
}
