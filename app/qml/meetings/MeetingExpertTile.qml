import QtQuick
import Orlind.Base
import Orlind.Design
import Orlind.Meetings

// Lies over the call grid's tile of an AI expert: a badge while the expert joins or thinks,
// and, on the organizer's device once the expert has joined, the whole tile gives it the floor.
Item {
    id: overlay
    // The expert's role key and the grid tile's spoken label.
    property string role
    property string label
    property var view: MeetingsState.meetingAssistants
    readonly property var seat: {
        const seats = overlay.view ? overlay.view.seats : []
        for (let i = 0; i < seats.length; ++i)
            if (seats[i].role === overlay.role) return seats[i]
        return null
    }
    readonly property bool tappable: overlay.seat !== null && overlay.seat.tappable
    function t(key) { return Texts.text(L10n, key) }

    Rectangle {
        objectName: "meeting-expert-state-" + overlay.role
        visible: overlay.seat !== null && overlay.seat.badge.length > 0
        anchors.top: parent.top
        anchors.right: parent.right
        anchors.margins: 8
        width: badgeText.implicitWidth + 16
        height: badgeText.implicitHeight + 6
        radius: height / 2
        color: Theme.scheme.secondaryContainer
        Text {
            id: badgeText
            anchors.centerIn: parent
            textFormat: Text.PlainText
            text: overlay.seat !== null ? overlay.seat.badge : ""
            font: Theme.text.labelMedium
            color: Theme.scheme.onSecondaryContainer
        }
    }

    MouseArea {
        objectName: "meeting-expert-tap-" + overlay.role
        anchors.fill: parent
        visible: overlay.tappable
        enabled: overlay.tappable
        cursorShape: Qt.PointingHandCursor
        activeFocusOnTab: true
        Accessible.role: Accessible.Button
        Accessible.name: overlay.label + ": " + overlay.t("meetingGiveFloor")
        Accessible.onPressAction: overlay.view.giveFloor(overlay.role)
        Keys.onSpacePressed: overlay.view.giveFloor(overlay.role)
        Keys.onReturnPressed: overlay.view.giveFloor(overlay.role)
        onClicked: overlay.view.giveFloor(overlay.role)
    }
}
