import QtQuick
import Orlind.Base
import Orlind.Design
import Orlind.Controls

// Asks whether to stay in a channel that became a group: `answered(true)`
// for Stay, `answered(false)` for Leave; any other way of closing answers nothing.
AppDialog {
    id: dialog
    objectName: "consent-dialog"
    property string groupTitle: ""
    signal answered(bool stay)
    title: Texts.text(L10n, "gv2ConsentTitle")
    function ask(title) { groupTitle = title; open() }
    contentItem: Column {
        spacing: 12
        width: 360
        Image {
            source: "image://icon/chats/icons/group?color=" + Theme.scheme.primary.toString().substring(1)
            width: 32
            height: 32
        }
        Text {
            objectName: "consent-group"
            width: parent.width
            text: dialog.groupTitle
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.bold: true
            font.pixelSize: Theme.text.bodyLarge.pixelSize
            color: Theme.scheme.onSurface
        }
        Text {
            width: parent.width
            text: Texts.text(L10n, "gv2ConsentText")
            wrapMode: Text.Wrap
            font: Theme.text.bodyMedium
            color: Theme.scheme.onSurfaceVariant
        }
    }
    footer: Row {
        spacing: 8
        padding: 16
        layoutDirection: Qt.RightToLeft
        FilledButton {
            objectName: "consent-stay"
            text: Texts.text(L10n, "gv2ConsentStay")
            onClicked: { dialog.close(); dialog.answered(true) }
        }
        TextButton {
            objectName: "consent-leave"
            text: Texts.text(L10n, "gv2ConsentLeave")
            palette.buttonText: Theme.scheme.error
            onClicked: { dialog.close(); dialog.answered(false) }
        }
    }
}
