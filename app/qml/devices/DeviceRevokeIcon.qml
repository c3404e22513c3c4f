import QtQuick
import Orlind.Base
import Orlind.Design
import Orlind.Controls

// The revoke button of a linked device's row: an icon in the error colour.
IconButton {
    id: button
    icon.source: "image://icon/devices/icons/logout?color=" + Theme.scheme.error.toString().substring(1)
    AppToolTip { visible: button.hovered; text: Texts.text(L10n, "deviceRevoke") }
}
