import QtQuick
import Orlind.Base
import Orlind.Design

// Below the linked devices: the note on this desktop app.
Text {
    objectName: "devices-desktop-hint"
    width: ListView.view ? ListView.view.width : 0
    padding: 16
    text: Texts.text(L10n, "devicesDesktopHintDesktop")
    font: Theme.text.bodySmall
    color: Theme.scheme.onSurfaceVariant
    wrapMode: Text.Wrap
}
