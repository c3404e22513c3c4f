import QtQuick
import Orlind.Design
import Orlind.Controls
import "../../qml/chats/ChatTexts.js" as Texts
import Orlind.App

// The revoke button of a linked device's row: an icon in the error colour.
IconButton {
    id: button
    icon.source: "image://icon/devices/icons/logout?color=" + Theme.scheme.error.toString().substring(1)
    AppToolTip { visible: button.hovered; text: Texts.text(L10n, "deviceRevoke") }
}
