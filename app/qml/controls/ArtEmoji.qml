import QtQuick
import Orlind.Design

// An emoji with its drawn art where it has some, else the plain emoji; the
// whole is announced as the emoji itself.
Item {
    id: art
    property string emoji
    property real size: 32
    property bool animate: true
    property bool hit: false
    property bool big: false
    implicitWidth: size
    implicitHeight: size
    Accessible.role: Accessible.StaticText
    Accessible.name: emoji
    ArtEmojiPlayer {
        objectName: "art-emoji-player"
        anchors.fill: parent
        emoji: art.emoji
        size: art.size
        animate: art.animate
        hit: art.hit
        big: art.big
        glyphColor: Theme.scheme.onSurface
        Accessible.ignored: true
    }
}
