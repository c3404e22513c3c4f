import QtQuick
import QtQuick.Controls
import Orlind.Design
import "ChatTexts.js" as Texts

// The full-window viewer of one view-once viewing: a spinner while it opens,
// the failure text, or the media under its countdown; closing it (or the end
// of the window) wipes what it showed.
Rectangle {
    id: viewer
    property var session: null
    readonly property string phase: session ? session.phase : ""

    objectName: "view-once-viewer"
    color: "black"
    visible: phase.length > 0
    focus: visible
    onVisibleChanged: if (visible) forceActiveFocus()
    Keys.onEscapePressed: session.close()

    MouseArea { anchors.fill: parent; acceptedButtons: Qt.AllButtons }

    Rectangle {
        id: bar
        width: parent.width
        height: 56
        color: "black"
        ToolButton {
            id: closeButton
            objectName: "view-once-close"
            anchors.verticalCenter: parent.verticalCenter
            x: 4
            icon.source: "image://icon/chats/icons/close?color=ffffff"
            onClicked: viewer.session.close()
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            anchors.left: closeButton.right
            anchors.leftMargin: 8
            text: Texts.text(l10n, "viewOnceSwitch")
            color: "white"
            font: Theme.text.titleMedium
        }
        Text {
            objectName: "view-once-countdown"
            visible: viewer.phase === "showing" && viewer.session.kind === "image"
            anchors.verticalCenter: parent.verticalCenter
            anchors.right: parent.right
            anchors.rightMargin: 16
            text: viewer.session ? l10n.live.format("timerSecondsLeft", [viewer.session.secondsLeft]) : ""
            color: "white"
            font.pixelSize: Theme.text.bodyLarge.pixelSize
        }
    }
    Item {
        anchors.top: bar.bottom
        anchors.bottom: parent.bottom
        width: parent.width
        Text {
            objectName: "view-once-failed"
            visible: viewer.phase === "failed"
            anchors.centerIn: parent
            width: parent.width - 48
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: Texts.text(l10n, "viewOnceOpenFailed")
            color: "white"
            font: Theme.text.bodyLarge
        }
        BusyIndicator {
            anchors.centerIn: parent
            visible: viewer.phase === "opening"
            running: visible
        }
        Column {
            visible: viewer.phase === "showing"
            anchors.centerIn: parent
            spacing: 12
            Image {
                id: picture
                objectName: "view-once-image"
                anchors.horizontalCenter: parent.horizontalCenter
                width: viewer.width - 16
                height: viewer.height - bar.height - (caption.visible ? caption.height + 40 : 24)
                source: viewer.phase === "showing" && viewer.session.kind === "image" ? viewer.session.source : ""
                sourceSize.width: 2048
                fillMode: Image.PreserveAspectFit
                asynchronous: true
                cache: false  // nothing of it stays once the viewer goes
                visible: status === Image.Ready
            }
            TintedIcon {
                anchors.horizontalCenter: parent.horizontalCenter
                visible: picture.status !== Image.Ready && picture.status !== Image.Loading
                size: 64
                name: "broken_image"
                tint: "white"
            }
            Text {
                id: caption
                visible: text.length > 0
                width: viewer.width - 48
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                textFormat: Text.PlainText
                text: viewer.session ? viewer.session.caption : ""
                color: "white"
                font: Theme.text.bodyLarge
            }
        }
    }
}
