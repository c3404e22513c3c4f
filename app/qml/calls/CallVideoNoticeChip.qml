import QtQuick
import Orlind.Design

// Why video cannot show: the peer's app is too old, the camera is not allowed, or there is none.
Rectangle {
    id: chip
    property var call
    property var l10n
    property bool overVideo: false
    readonly property string text: {
        const l = chip.l10n
        if (!l) return ""
        switch (chip.call.video.videoNotice) {
        case "peerOld": return l.format("callVideoPeerOld", [chip.call.peerName])
        case "cameraDenied": return l.callCameraDeniedDesktop || ""
        case "noCamera": return l.callNoCamera || ""
        }
        return ""
    }
    objectName: "call-video-notice"
    visible: chip.text !== ""
    radius: 12
    color: chip.overVideo ? Qt.alpha(Theme.scheme.scrim || "black", 0.55) : Theme.scheme.surfaceContainerHighest
    implicitWidth: label.implicitWidth + 24
    implicitHeight: label.implicitHeight + 16
    Accessible.role: Accessible.AlertMessage
    Accessible.name: chip.text
    Text {
        id: label
        textFormat: Text.PlainText
        anchors.centerIn: parent
        width: Math.min(implicitWidth, chip.width - 24)
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        text: chip.text
        color: chip.overVideo ? "white" : Theme.scheme.onSurface
        font.pixelSize: 14
    }
}
