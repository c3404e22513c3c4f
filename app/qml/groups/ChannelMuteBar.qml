import QtQuick
import Orlind.Base
import Orlind.Design
import Orlind.Controls

// In place of the composer for whoever only reads a channel: one button
// that mutes or unmutes the chat. It keeps no state of its own.
Rectangle {
    id: bar
    objectName: "channel-mute-bar"
    property bool muted: false
    property bool simple: false
    property real bottomInset: 0
    signal toggle()
    width: parent ? parent.width : implicitWidth
    implicitHeight: (simple ? 64 : 52) + bottomInset
    color: Theme.scheme.surfaceContainerLow
    Accessible.role: Accessible.Pane
    Accessible.description: Texts.text(L10n, "gv2ChannelReadOnly")

    TextButton {
        objectName: "channel-mute-toggle"
        anchors.horizontalCenter: parent.horizontalCenter
        y: (bar.height - bar.bottomInset - height) / 2
        icon.source: "image://icon/chats/icons/" + (bar.muted ? "volume_up" : "volume_off") + "?color="
                     + Theme.scheme.primary.toString().substring(1)
        text: Texts.text(L10n, bar.muted ? "unmute" : "mute")
        font.weight: Font.DemiBold
        font.pixelSize: bar.simple ? 18 : 16
        onClicked: bar.toggle()
    }
}
