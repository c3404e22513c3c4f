import QtQuick
import Orlind.Base
import Orlind.Design
import Orlind.Controls

// In place of the chat page's composer: a group that moved to a new chat is history here,
// and the one button takes the person to where it goes on.
Rectangle {
    id: bar
    objectName: "group-moved-bar"
    property bool simple: false
    signal open()
    color: Theme.scheme.surfaceContainerLow
    implicitHeight: simple ? 64 : 52
    Accessible.role: Accessible.Pane
    MouseArea { anchors.fill: parent }
    TextButton {
        objectName: "group-moved-open"
        anchors.centerIn: parent
        icon.source: "image://icon/chats/icons/open_in_new?color=" + Theme.scheme.primary.toString().substring(1)
        text: Texts.text(L10n, "gv2OpenNewChat")
        font.weight: Font.DemiBold
        font.pixelSize: bar.simple ? 18 : 16
        onClicked: bar.open()
    }
}
