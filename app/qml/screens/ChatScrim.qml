import QtQuick
import Orlind.Design
import Orlind.Controls
import Orlind.Chats
import Orlind.Groups
import Orlind.Safety
import Orlind.Profile
import Orlind.App

// The dimmed page behind a sheet or a dialog; a tap on it dismisses.
Rectangle {
    id: scrim
    signal dismissed()
    anchors.fill: parent
    color: Design.alpha(Theme.scheme.scrim, 0.32)
    MouseArea { anchors.fill: parent; onClicked: scrim.dismissed() }
}
