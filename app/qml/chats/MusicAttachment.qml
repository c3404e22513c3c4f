import QtQuick
import Orlind.Base
import Orlind.Design
import Orlind.Controls

// A downloaded audio file: play through the app's one voice player, its
// title, a thin progress bar while it is current, its time or size, and save.
Row {
    id: root
    property var voice: null
    property var file: ({})             // {name, mime, sizeKey, sizeValue, local, durationMs}
    property string messageId: ""
    property bool outgoing: false
    property color textColor: "black"
    signal saveAsked()

    readonly property var playback: voice ? voice.playback : null
    readonly property bool current: !!playback && playback.messageId === messageId && messageId.length > 0
    readonly property bool playing: current && playback.playing
    readonly property real duration: (file.durationMs || 0) >= 1 ? file.durationMs : 0
    readonly property real position: current ? playback.position : 0

    objectName: "music-" + messageId
    spacing: 10

    Rectangle {
        objectName: "music-play-" + root.messageId
        width: 44
        height: 44
        radius: 22
        color: root.outgoing ? Design.alpha("white", 0.25) : Theme.scheme.primary
        Accessible.role: Accessible.Button
        Accessible.name: Texts.text(L10n, root.playing ? "pause" : "play")
        TintedIcon {
            anchors.centerIn: parent
            size: 24
            name: root.playing ? "pause" : "play_arrow"
            tint: root.outgoing ? "white" : Theme.scheme.onPrimary
        }
        TapHandler { onTapped: if (root.voice) root.voice.togglePlay(root.messageId) }
    }
    Column {
        width: Math.min(200, Math.max(title.implicitWidth, detail.implicitWidth))
        anchors.verticalCenter: parent.verticalCenter
        spacing: 2
        Text {
            id: title
            textFormat: Text.PlainText
            width: parent.width
            text: root.voice ? root.voice.musicTitle(root.file.name || "", Texts.text(L10n, "kindFile")) : ""
            color: root.textColor
            font: Theme.text.bodyMedium
            maximumLineCount: 2
            wrapMode: Text.Wrap
            elide: Text.ElideRight
        }
        Rectangle {  // the progress while current
            visible: root.duration > 0 && root.current
            width: parent.width
            height: 2
            color: Design.alpha(root.textColor, 0.25)
            Rectangle {
                width: parent.width * Math.max(0, Math.min(1, root.position / Math.max(1, root.duration)))
                height: parent.height
                color: root.textColor
            }
        }
        Text {
            id: detail
            textFormat: Text.PlainText
            objectName: "music-detail-" + root.messageId
            text: !root.voice ? ""
                : root.duration <= 0 ? L10n.live.format(root.file.sizeKey, [root.file.sizeKey === "sizeBytes" ? Number(root.file.sizeValue) : root.file.sizeValue])
                : root.current ? root.voice.musicClock(root.position) + " / " + root.voice.musicClock(root.duration)
                : root.voice.musicClock(root.duration)
            color: Design.alpha(root.textColor, 0.7)
            font: Theme.text.bodySmall
        }
    }
    IconButton {
        objectName: "media-save-" + root.messageId
        anchors.verticalCenter: parent.verticalCenter
        icon.source: "image://icon/chats/icons/save?color=" + root.textColor.toString().substring(1)
        Accessible.name: Texts.text(L10n, "attachmentSave")
        onClicked: root.saveAsked()
    }
}
