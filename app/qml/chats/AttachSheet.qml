pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Templates as T
import Orlind.Base
import Orlind.Design
import Orlind.Controls

// The attach sheet of simple mode: one round tile per choice, spread evenly
// across the width. A tap closes the sheet and reports the choice.
BottomSheet {
    id: sheet
    property var choices: []
    property bool simple: true
    signal chosen(string choice)
    parent: T.Overlay.overlay
    enter: Transition { NumberAnimation { property: "position"; to: 1; duration: 150 } }
    exit: Transition { NumberAnimation { property: "position"; to: 0; duration: 150 } }

    readonly property var looks: ({
        paste: { label: "attachPaste", icon: "devices/icons/content_paste" },
        gallery: { label: "attachGallery", icon: "chats/icons/photo_library" },
        cameraPhoto: { label: "attachCameraPhoto", icon: "chats/icons/photo_camera" },
        cameraVideo: { label: "attachCameraVideo", icon: "chats/icons/videocam" },
        file: { label: "attachFile", icon: "chats/icons/file" },
        music: { label: "attachMusic", icon: "chats/icons/music" },
        location: { label: "attachLocation", icon: "onboarding/icons/location" },
        contact: { label: "attachContact", icon: "chats/icons/person_outline" },
        poll: { label: "attachPoll", icon: "chats/icons/poll" },
        checklist: { label: "attachChecklist", icon: "chats/icons/checklist" }
    })
    readonly property int tileWidth: simple ? 96 : 80
    readonly property int perRow: Math.max(1, Math.floor(availableWidth / tileWidth))

    // The popup's one child, which sizes it (an id inside a deferred contentItem
    // would make it immediate).
    Flow {
        id: flow
        objectName: "attach-menu"
        width: sheet.availableWidth
        // Even spread: the room left in a row goes between its tiles.
        spacing: Math.max(0, (width - sheet.perRow * sheet.tileWidth) / Math.max(1, sheet.perRow - 1))
        Repeater {
            model: sheet.choices
            delegate: Item {
                id: tile
                required property string modelData
                readonly property var look: sheet.looks[modelData] || { label: "", icon: "" }
                objectName: "attach-" + modelData
                width: sheet.tileWidth
                height: circle.height + label.implicitHeight + 16
                Rectangle {
                    id: circle
                    anchors.horizontalCenter: parent.horizontalCenter
                    y: 4
                    width: sheet.simple ? 64 : 52
                    height: width
                    radius: width / 2
                    color: tap.pressed ? Theme.scheme.primary : Theme.scheme.primaryContainer
                    Image {
                        anchors.centerIn: parent
                        width: sheet.simple ? 30 : 24
                        height: width
                        sourceSize.width: width; sourceSize.height: height
                        source: tile.look.icon ? "image://icon/" + tile.look.icon + "?color="
                                                 + Theme.scheme.onPrimaryContainer.toString().substring(1) : ""
                    }
                }
                Text {
                    id: label
                    textFormat: Text.PlainText
                    anchors.top: circle.bottom
                    anchors.topMargin: 6
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.WordWrap
                    text: Texts.text(L10n, tile.look.label)
                    font: sheet.simple ? Theme.text.bodyLarge : Theme.text.bodyMedium
                    color: Theme.scheme.onSurface
                }
                MouseArea {
                    id: tap
                    anchors.fill: parent
                    onClicked: { sheet.close(); sheet.chosen(tile.modelData) }
                }
            }
        }
    }
}
