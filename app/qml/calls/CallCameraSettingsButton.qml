import QtQuick
import Orlind.Design
import Orlind.Controls

// Under the notice of a refused camera: the way to the system's settings for this app.
FilledButton {
    id: button
    property var video
    property var l10n
    property bool simpleMode: false
    objectName: "call-camera-settings"
    tonal: true
    visible: button.video.videoNotice === "cameraDenied"
    implicitHeight: Math.max(button.simpleMode ? 56 : 44, implicitContentHeight + topPadding + bottomPadding)
    text: button.l10n && typeof button.l10n.openSettings === "string" ? button.l10n.openSettings : ""
    onClicked: button.video.openCameraSettings()
}
