import QtQuick
import Orlind.Design

// A centred title or line of an onboarding page.
Text {
    textFormat: Text.PlainText
    property bool muted: false
    width: parent ? parent.width : implicitWidth
    horizontalAlignment: Text.AlignHCenter
    wrapMode: Text.WordWrap
    font: Theme.text.bodyMedium
    color: muted ? Theme.scheme.onSurfaceVariant : Theme.scheme.onSurface
}
