import QtQuick
import Orlind.Base
import Orlind.Design
import Orlind.Controls

// The revoke button of a linked device's row in simple mode: the word, in the error colour.
TextButton {
    id: button
    text: Texts.text(L10n, "deviceRevoke")
    contentItem: Text {
        textFormat: Text.PlainText
        text: button.text
        font: button.font
        color: Theme.scheme.error
        verticalAlignment: Text.AlignVCenter
    }
}
