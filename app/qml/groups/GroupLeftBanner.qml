import QtQuick
import Orlind.Base
import Orlind.Design
import Orlind.Groups

// In place of the composer of a group the person has left.
Rectangle {
    id: banner
    objectName: "group-left-banner"
    property string chatId: ""
    property real bottomInset: 0
    GroupHeaderController { id: controller; chatId: banner.chatId }
    visible: controller.left
    width: parent ? parent.width : implicitWidth
    implicitHeight: visible ? label.implicitHeight + 32 + bottomInset : 0
    color: Theme.scheme.surfaceContainerHighest
    Row {
        x: 16
        y: 16
        spacing: 12
        Image {
            source: "image://icon/chats/icons/info_outline?color=" + Theme.scheme.onSurfaceVariant.toString().substring(1)
            width: 20
            height: 20
        }
        Text {
            id: label
            width: banner.width - 64
            wrapMode: Text.Wrap
            text: Texts.text(L10n, "groupLeftBanner")
            font: Theme.text.bodyMedium
            color: Theme.scheme.onSurfaceVariant
        }
    }
}
