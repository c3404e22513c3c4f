import QtQuick
import Orlind.Base
import Orlind.Design

// Above the linked devices: what linking does.
Text {
    objectName: "devices-hint"
    width: ListView.view ? ListView.view.width : 0
    padding: 16
    text: Texts.text(L10n, "devicesHint")
    font: Theme.text.bodyMedium
    color: Theme.scheme.onSurface
    wrapMode: Text.Wrap
}
