import QtQuick
import Orlind.Design
import "../../qml/chats/ChatTexts.js" as Texts
import Orlind.App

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
