import QtQuick
import QtQuick.Controls
import QtMultimedia
import Orlind.Base
import Orlind.Design
import Orlind.Controls

// The full-window viewer of one view-once viewing: a spinner while it opens,
// the failure text, or the media under its countdown; closing it (or the end
// of the window) wipes what it showed.
Rectangle {
    id: viewer
    property var session: null
    readonly property string phase: session ? session.phase : ""
    readonly property string kind: session ? session.kind : ""
    // Video and voice play only while they are shown.
    readonly property bool playsMedia: phase === "showing" && (kind === "video" || kind === "voice")
                                       && session.source.length > 0
    readonly property var player: media.item

    objectName: "view-once-viewer"
    color: "black"
    visible: phase.length > 0
    focus: visible
    onVisibleChanged: if (visible) forceActiveFocus()
    Component.onCompleted: if (visible) forceActiveFocus()
    Keys.onEscapePressed: session.close()

    MouseArea { anchors.fill: parent; acceptedButtons: Qt.AllButtons }
    // Kept out of screen captures while it shows the media.
    SecureScope { objectName: "view-once-secure"; active: viewer.visible }

    Loader {
        id: media
        active: viewer.playsMedia
        // From its file with bound properties: a Loader cannot instantiate a
        // component bound to this file's scope.
        Component.onCompleted: setSource("AutoPlayer.qml", {
            source: Qt.binding(() => viewer.session.source),
            videoOutput: Qt.binding(() => viewer.kind === "video" ? output : null)
        })
        Connections {
            target: media.item
            function onBrokenChanged() {
                if (!(media.item as AutoPlayer).broken) return
                if (viewer.kind === "video") viewer.session.videoFailed()
                else viewer.session.playbackEnded()
            }
            function onMediaStatusChanged() {
                if ((media.item as AutoPlayer).mediaStatus === MediaPlayer.EndOfMedia) viewer.session.playbackEnded()
            }
        }
    }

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
            AppToolTip { visible: closeButton.hovered; text: Texts.text(L10n, "viewOnceClose") }
            onClicked: viewer.session.close()
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            anchors.left: closeButton.right
            anchors.leftMargin: 8
            text: Texts.text(L10n, "viewOnceSwitch")
            color: "white"
            font: Theme.text.titleMedium
        }
        Text {
            textFormat: Text.PlainText
            objectName: "view-once-countdown"
            visible: viewer.phase === "showing" && viewer.session.kind === "image"
            anchors.verticalCenter: parent.verticalCenter
            anchors.right: parent.right
            anchors.rightMargin: 16
            text: viewer.session ? L10n.live.format("timerSecondsLeft", [viewer.session.secondsLeft]) : ""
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
            text: Texts.text(L10n, "viewOnceOpenFailed")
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
                visible: viewer.kind === "image" && picture.status !== Image.Ready && picture.status !== Image.Loading
                size: 64
                name: "broken_image"
                tint: "white"
            }
            Item {
                objectName: "view-once-video"
                visible: viewer.kind === "video"
                anchors.horizontalCenter: parent.horizontalCenter
                width: viewer.width - 16
                height: visible ? viewer.height - bar.height - (caption.visible ? caption.height + 40 : 24) : 0
                VideoOutput {
                    id: output
                    anchors.fill: parent
                    fillMode: VideoOutput.PreserveAspectFit
                }
                BusyIndicator {
                    anchors.centerIn: parent
                    visible: !viewer.player || viewer.player.duration <= 0
                    running: visible
                }
            }
            Column {
                objectName: "view-once-voice"
                visible: viewer.kind === "voice"
                anchors.horizontalCenter: parent.horizontalCenter
                spacing: 24
                TintedIcon {
                    anchors.horizontalCenter: parent.horizontalCenter
                    size: 96
                    name: "graphic_eq"
                    tint: "white"
                }
                ProgressBar {
                    objectName: "view-once-voice-progress"
                    width: Math.min(360, viewer.width * 0.7)
                    indeterminate: !viewer.session || viewer.session.durationMs <= 0
                    value: viewer.player && viewer.session && viewer.session.durationMs > 0
                           ? Math.max(0, Math.min(1, viewer.player.position / viewer.session.durationMs)) : 0
                    palette.dark: "white"
                    palette.midlight: "#4d4d4d"
                }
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
