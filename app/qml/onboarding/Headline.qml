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
    // Plain text is not on the accessibility tree by itself: a screen reader would hear the
    // page's buttons without the line that says why.
    Accessible.role: Accessible.StaticText
    Accessible.name: text
}
