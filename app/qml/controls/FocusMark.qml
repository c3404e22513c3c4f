import QtQuick
import Orlind.Design

// The ring around the control that has the keyboard's focus, while the person works by
// keys. Placed in the control's background, which it follows; `offset` draws it that far
// outside (a filled control's own colour would hide a ring drawn on it), 0 inside.
Rectangle {
    id: mark
    property Item control: null
    property real offset: 2
    objectName: "focus-mark"
    anchors.fill: parent
    anchors.margins: -offset
    radius: (parent as Rectangle) ? (parent as Rectangle).radius + offset : 0
    color: "transparent"
    border.width: 2
    border.color: Theme.scheme.primary
    visible: !!control && control.activeFocus && KeyboardFocus.shown
}
