import QtQuick
import Orlind.Base
import Orlind.Design
import Orlind.Chats
import Orlind.Controls

// A photo or video in its rounded box: the picture when it is on this device
// (decoded at most 900 pixels wide, whatever the file claims), a dark area
// until then or when it does not decode; a play badge or the transfer button
// in the centre and the chip of duration, size and "HD" at the top left.
Item {
    id: box
    property var media: ({})
    property var transfer: ({})
    property string messageId: ""
    property bool outgoing: false
    property bool motion: true
    signal tapped()
    signal transferTapped()

    objectName: "media-box-" + messageId
    width: media.width || 0
    height: media.height || 0
    Accessible.role: Accessible.Button
    Accessible.name: Texts.text(L10n, media.video ? "kindVideo" : "kindPhoto")

    VideoPoster {
        id: poster
        path: box.media.videoPath || ""
        durationMs: box.media.durationMs || 0
    }
    Rectangle {
        id: frame
        anchors.fill: parent
        radius: 12
        clip: true
        color: Design.alpha("black", 0.35)
        Image {
            id: picture
            objectName: (box.media.video ? "media-poster-" : "media-image-") + box.messageId
            anchors.fill: parent
            source: box.media.source || poster.source
            sourceSize.width: 900
            fillMode: Image.PreserveAspectCrop
            asynchronous: true
            cache: false
            visible: status === Image.Ready
        }
    }
    Rectangle {  // play badge of a video with nothing to transfer
        anchors.centerIn: parent
        visible: !!box.media.video && !(box.transfer.state)
        width: 48; height: 48; radius: 24
        color: Design.alpha("black", 0.45)
        TintedIcon { anchors.centerIn: parent; size: 30; name: "play_arrow"; tint: "white" }
    }
    TransferButton {
        id: transferButton
        anchors.centerIn: parent
        transfer: box.transfer
        messageId: box.messageId
        overMedia: true
        motion: box.motion
        onTapped: box.transferTapped()
    }
    Rectangle {  // the chip
        readonly property string text: (box.media.chip || []).map(p => p.key
            ? L10n.live.format(p.key, [p.key === "sizeBytes" ? Number(p.text) : p.text]) : p.text).join(" · ")
        visible: text.length > 0
        x: 8; y: 8
        width: chipText.implicitWidth + 12
        height: chipText.implicitHeight + 4
        radius: 8
        color: Design.alpha("black", 0.55)
        Text {
            id: chipText
            textFormat: Text.PlainText
            anchors.centerIn: parent
            text: parent.text
            color: "white"
            font: Theme.text.labelSmall
        }
    }
    TapHandler {
        objectName: "media-" + box.messageId
        onTapped: (point) => {  // the button takes its own taps
            if (transferButton.visible && transferButton.contains(transferButton.mapFromItem(box, point.position)))
                return
            box.tapped()
        }
    }
}
