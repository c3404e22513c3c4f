import QtQuick
import Orlind.Base
import Orlind.Design

// A full-width strip over the message list while the group's state on this
// device has parted from what it received. It has no controls.
Rectangle {
    id: banner
    objectName: "fork-warning"
    readonly property color ink: Theme.scheme.onErrorContainer
    height: row.implicitHeight + 20
    color: Theme.scheme.errorContainer
    Row {
        id: row
        x: 16
        y: 10
        width: parent.width - 32
        spacing: 12
        Image {
            id: glyph
            width: 24
            height: 24
            sourceSize.width: 24; sourceSize.height: 24
            source: "image://icon/chats/icons/gpp_maybe?color=" + banner.ink.toString().substring(1)
        }
        Text {
            objectName: "fork-warning-text"
            width: row.width - glyph.width - row.spacing
            anchors.verticalCenter: parent.verticalCenter
            text: Texts.text(L10n, "gv2ForkWarning")
            font: Theme.text.bodyMedium
            color: banner.ink
            wrapMode: Text.WordWrap
        }
    }
}
