import QtQuick
import Orlind.Design
import Orlind.Groups

// In place of the chat page's composer: a channel reader's mute button.
Rectangle {
    id: bar
    property bool muted: false
    property bool simple: false
    signal toggle()
    color: Theme.scheme.surfaceContainerLow
    implicitHeight: muteBar.implicitHeight
    MouseArea { anchors.fill: parent }
    ChannelMuteBar {
        id: muteBar
        anchors.bottom: parent.bottom
        muted: bar.muted
        simple: bar.simple
        onToggle: bar.toggle()
    }
}
