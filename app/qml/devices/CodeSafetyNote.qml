import QtQuick
import Orlind.Base
import Orlind.Design

// Reminds the person that the service never asks for a link code.
Item {
    id: root
    implicitWidth: note.implicitWidth
    implicitHeight: note.implicitHeight + 8
    Text {
        id: note
        objectName: "code-safety-note"
        y: 8
        width: root.width
        text: Texts.text(L10n, "codeNeverAskedNote")
        font: Theme.text.bodySmall
        color: Theme.scheme.onSurfaceVariant
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
    }
}
