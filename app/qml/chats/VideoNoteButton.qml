pragma ComponentBehavior: Bound
import QtQuick
import Orlind.Base
import Orlind.Design
import Orlind.Controls

// The composer's video-note button: a tap or a long press opens the recorder
// over the whole window, which stays until its take is sent or thrown away.
Item {
    id: root
    property var videoNote: null   // the composer's VideoNoteComposer
    property bool simple: false
    readonly property bool active: !!videoNote && videoNote.active

    implicitWidth: simple ? 72 : 48
    implicitHeight: implicitWidth

    Rectangle {
        id: tapArea
        objectName: "video-note-button"
        anchors.fill: parent
        radius: width / 2
        color: hover.hovered ? Design.alpha(Theme.scheme.onSurface, 0.08) : "transparent"
        Accessible.role: Accessible.Button
        Accessible.name: Texts.text(L10n, "videoNoteRecord")
        Accessible.onPressAction: root.videoNote.begin()
        TintedIcon {
            objectName: "video-note-button-icon"
            anchors.centerIn: parent
            size: root.simple ? 32 : 26
            name: "videocam_outline"
            tint: root.active ? Theme.scheme.error : Theme.scheme.onSurfaceVariant
        }
        HoverHandler { id: hover }
        TapHandler {
            onTapped: root.videoNote.begin()
            onLongPressed: root.videoNote.begin()
        }
        AppToolTip { visible: hover.hovered; text: Texts.text(L10n, "videoNoteRecord") }
    }

    onActiveChanged: {
        if (active) (recorder.make() as VideoNoteRecorderView).open()
        else if (recorder.item) (recorder.item as VideoNoteRecorderView).close()
    }

    // The recorder, with its camera view and player, is made at the first recording and kept:
    // a composer shown costs no media back end.
    LazySlot {
        id: recorder
        component: Component {
            VideoNoteRecorderView {
                videoNote: root.videoNote
                simple: root.simple
            }
        }
    }
}
