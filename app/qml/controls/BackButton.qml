import QtQuick
import Orlind.Base
import Orlind.Design

// The way back of a page reached from another: the arrow at the start of its bar. Escape
// presses it too while it shows, unless a dialog over the page takes the key first.
IconButton {
    id: back
    // Escape stands for a press of this button.
    property bool escapes: true
    icon.source: "image://icon/chats/icons/arrow_back?color=" + Theme.scheme.onSurface.toString().substring(1)
    function t(key) { return L10n && typeof L10n[key] === "string" ? L10n[key] : "" }
    Accessible.name: t("back")
    AppToolTip { visible: back.hovered && back.Accessible.name !== ""; text: back.Accessible.name }
    Shortcut {
        sequence: "Escape"
        enabled: back.escapes && back.visible && back.enabled
        onActivated: back.clicked()
    }
}
