pragma ComponentBehavior: Bound
import QtQuick

// The composer's place for its recording buttons, aligned to the bottom: the
// video-note button (when there is one), then the microphone button.
Row {
    id: slot
    objectName: "video-note-slot"
    property alias videoNoteButton: videoSlot.data
    default property alias micButton: micSlot.data
    spacing: 4
    Item {
        id: videoSlot
        anchors.bottom: parent.bottom
        width: childrenRect.width
        height: childrenRect.height
    }
    Item {
        id: micSlot
        anchors.bottom: parent.bottom
        width: childrenRect.width
        height: childrenRect.height
    }
}
