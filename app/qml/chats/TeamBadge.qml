import QtQuick
import Orlind.Base
import Orlind.Design
import Orlind.Controls

// The mark of the service's own team account, after its chat's name.
Image {
    id: badge
    objectName: "team-badge"
    property int size: 16
    width: size
    height: size
    sourceSize.width: size
    sourceSize.height: size
    source: "image://icon/chats/icons/check_circle?color=" + Theme.scheme.primary.toString().substring(1)
    Accessible.role: Accessible.Graphic
    Accessible.name: Texts.text(L10n, "teamVerified")
    HoverHandler { id: hover }
    AppToolTip {
        visible: hover.hovered
        text: badge.Accessible.name
    }
}
