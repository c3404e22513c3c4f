import QtQuick
import QtQuick.Layouts
import Orlind.Base
import Orlind.Design
import Orlind.Controls
import Orlind.Meetings

// The meeting summary after the organizer's meeting ended: how it stands, the summary while
// it is not yet sent, and closing and sending it.
Rectangle {
    id: card
    objectName: "meeting-summary-card"
    property var view: MeetingsState.meetingAssistants
    readonly property string state_: card.view ? card.view.summaryState : "none"
    readonly property bool busy: card.state_ === "waiting" || card.state_ === "sending"
    function t(key) { return Texts.text(L10n, key) }
    function hex(c) { return c.toString().substring(1) }
    radius: 16
    color: Theme.scheme.surfaceContainerHighest
    implicitHeight: content.implicitHeight + 24
    Accessible.role: Accessible.AlertMessage
    Accessible.name: heading.text

    // The raised card's shadow.
    Rectangle {
        z: -1
        anchors.fill: parent
        anchors.topMargin: 4
        anchors.bottomMargin: -6
        anchors.leftMargin: -2
        anchors.rightMargin: -2
        radius: card.radius + 2
        color: "#000000"
        opacity: 0.18
    }

    ColumnLayout {
        id: content
        anchors { left: parent.left; right: parent.right; top: parent.top; margins: 12 }
        spacing: 8
        RowLayout {
            Layout.fillWidth: true
            spacing: 10
            Item {
                width: 24; height: 24
                // A small turning ring while the summary is written or sent.
                Rectangle {
                    objectName: "meeting-summary-progress"
                    visible: card.busy
                    anchors.centerIn: parent
                    width: 20; height: 20
                    radius: 10
                    color: "transparent"
                    border.width: 2.5
                    border.color: Theme.scheme.primary
                    Rectangle {
                        width: 8; height: 8
                        color: card.color
                        anchors.top: parent.top
                        anchors.right: parent.right
                        anchors.margins: -1
                    }
                    RotationAnimator on rotation {
                        running: card.busy && card.visible
                        from: 0; to: 360
                        duration: 1000
                        loops: Animation.Infinite
                    }
                }
                Image {
                    objectName: "meeting-summary-icon"
                    visible: !card.busy
                    anchors.fill: parent
                    sourceSize.width: 24; sourceSize.height: 24
                    source: "image://icon/meetings/icons/" + (card.state_ === "sent" ? "check" : "note")
                            + "?color=" + card.hex(Theme.scheme.primary)
                }
            }
            Text {
                id: heading
                objectName: "meeting-summary-title"
                Layout.fillWidth: true
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                text: card.view ? card.view.summaryTitle : ""
                font.family: Theme.text.titleMedium.family
                font.pixelSize: Theme.text.titleMedium.pixelSize
                font.bold: true
                color: Theme.scheme.onSurface
            }
        }
        Flickable {
            id: scroller
            objectName: "meeting-summary-text"
            visible: summaryText.text.length > 0
            Layout.fillWidth: true
            Layout.preferredHeight: Math.min(240, summaryText.implicitHeight)
            contentHeight: summaryText.implicitHeight
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            TextEdit {
                id: summaryText
                width: scroller.width
                readOnly: true
                selectByMouse: true
                textFormat: TextEdit.PlainText
                wrapMode: TextEdit.Wrap
                text: card.view ? card.view.summaryText : ""
                font: Theme.text.bodyMedium
                color: Theme.scheme.onSurface
            }
        }
        RowLayout {
            Layout.alignment: Qt.AlignRight
            spacing: 8
            TextButton {
                objectName: "meeting-summary-close"
                text: card.t("meetingClose")
                onClicked: card.view.dismissSummary()
            }
            FilledButton {
                objectName: "meeting-summary-send"
                visible: card.state_ === "ready"
                text: card.t("meetingSendToParticipants")
                onClicked: card.view.publishSummary()
            }
        }
    }
}
