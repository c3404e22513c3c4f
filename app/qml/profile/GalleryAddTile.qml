import QtQuick
import QtQuick.Templates as T
import Orlind.Base
import Orlind.Design
import Orlind.Controls

// The gallery strip's last tile, which adds a photo: a square of `side`, greyed
// while nothing can be added.
T.AbstractButton {
    id: add
    objectName: "gallery-add"
    property real side: 0
    property bool canAdd: true
    width: add.side
    height: add.side
    Accessible.role: Accessible.Button
    Accessible.name: Texts.text(L10n, "profilePhotoAdd")
    AppToolTip { visible: add.hovered; text: Texts.text(L10n, "profilePhotoAdd") }
    background: Rectangle {
        radius: 14
        color: Theme.scheme.surfaceContainerHigh
        border.width: 1
        border.color: Theme.scheme.outlineVariant
    }
    contentItem: Item {
        Image {
            anchors.centerIn: parent
            width: 32; height: 32
            sourceSize.width: 32; sourceSize.height: 32
            source: "image://icon/chats/icons/photo_camera?color="
                    + add.hex(add.canAdd ? Theme.scheme.primary : Theme.scheme.outline)
        }
    }
    function hex(c) { return c.toString().substring(1) }
}
