import QtQuick
import Orlind.Design
import Orlind.Controls

// Says that one side cannot hear the other: no microphone on the computer, no access to it
// (with the way to allow it) or a microphone that gives no sound; and no speaker or
// headphones on the computer.
Rectangle {
    id: banner
    property var audio
    property var l10n
    property bool simpleMode: false
    readonly property color ink: Theme.scheme.onErrorContainer
    function t(key) { return banner.l10n && typeof banner.l10n[key] === "string" ? banner.l10n[key] : "" }
    readonly property string micText: banner.audio.noMicrophone ? banner.t("callNoMicrophone")
        : banner.audio.micMissing ? (banner.audio.micBlocked ? banner.t("permissionMicBlockedDesktop") : banner.t("callMicMissing"))
        : banner.audio.micSilent ? banner.t("callMicSilentDesktop") : ""
    readonly property string text: [banner.micText, banner.audio.noSpeaker ? banner.t("callNoSpeaker") : ""]
        .filter(function (line) { return line !== "" }).join("\n")
    // Shown whenever it has something to say.
    readonly property bool wanted: banner.audio.micMissing || banner.audio.micSilent
        || banner.audio.noMicrophone || banner.audio.noSpeaker
    objectName: "call-mic-banner"
    visible: banner.wanted
    radius: 16
    color: Theme.scheme.errorContainer
    implicitHeight: column.implicitHeight + 24
    Accessible.role: Accessible.AlertMessage
    Accessible.name: banner.text

    Column {
        id: column
        x: 12
        y: 12
        width: banner.width - 24
        spacing: 10
        Row {
            width: parent.width
            spacing: 12
            Image {
                id: glyph
                width: 24
                height: 24
                sourceSize.width: 24; sourceSize.height: 24
                source: "image://icon/calls/icons/mic_off?color=" + banner.ink.toString().substring(1)
            }
            Text {
                textFormat: Text.PlainText
                objectName: "call-mic-banner-text"
                width: parent.width - glyph.width - parent.spacing
                anchors.verticalCenter: parent.verticalCenter
                text: banner.text
                color: banner.ink
                wrapMode: Text.Wrap
                font.pixelSize: 14
            }
        }
        FilledButton {
            objectName: "call-mic-allow"
            visible: banner.audio.micMissing && !banner.audio.noMicrophone
            width: parent.width
            height: banner.simpleMode ? 64 : 52
            text: banner.audio.micBlocked ? banner.t("openSettings") : banner.t("callMicAllow")
            onClicked: banner.audio.allowMicrophone()
        }
    }
}
