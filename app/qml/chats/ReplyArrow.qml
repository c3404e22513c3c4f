import QtQuick
import Orlind.Design
import Orlind.Controls

// The reply arrow a swiped message reveals at the row's end, growing in with the swipe's
// `progress` (0 to 1) and hidden at 0.
Rectangle {
    property real progress: 0
    visible: progress > 0
    x: parent ? parent.width + 4 - width : 0
    y: parent ? (parent.height - height) / 2 : 0
    z: -1  // under the message it stands beside
    width: 32
    height: 32
    radius: 16
    color: Design.alpha(Theme.scheme.primary, 0.9)
    opacity: progress
    scale: 0.6 + 0.4 * progress
    TintedIcon {
        anchors.centerIn: parent
        size: 18
        name: "reply"
        tint: Theme.scheme.onPrimary
    }
}
