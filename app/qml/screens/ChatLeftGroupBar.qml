import QtQuick
import Orlind.Design
import Orlind.Groups

// In place of the chat page's composer: the banner of a group the person has left.
Rectangle {
    id: bar
    property string chatId: ""
    color: Theme.scheme.surfaceContainerHighest
    implicitHeight: leftBanner.implicitHeight
    MouseArea { anchors.fill: parent }
    GroupLeftBanner { id: leftBanner; anchors.bottom: parent.bottom; chatId: bar.chatId }
}
