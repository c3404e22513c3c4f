pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Templates as T
import Orlind.Base
import Orlind.Design
import Orlind.Controls

// The own photos as a strip of square tiles, the first being the avatar, with
// an add tile at its end. Behind the avatar, a long press drags a tile to a
// new place (not in simple mode); a tap opens the photo's menu.
Item {
    id: strip
    property var items: null
    readonly property int count: items ? items.count : 0
    property string name: ""
    property bool simple: false
    property bool canAdd: true
    signal tapped(int index)
    signal added()
    // A finished drag: `dropped` counts places before the tile is taken out.
    signal dragEnded(int from, int dropped)
    readonly property real side: simple ? 104 : 88
    readonly property real pitch: side + 8
    property int dragFrom: -1
    property real dragX: 0
    implicitHeight: side
    onEnabledChanged: if (!enabled) dragFrom = -1

    function hex(c) { return c.toString().substring(1) }
    function droppedAt(x) { return Math.max(0, Math.min(count, Math.floor((x + side / 2) / pitch))) }
    function finishDrag(from, dropped) { dragFrom = -1; strip.dragEnded(from, dropped) }

    ListView {
        id: list
        objectName: "gallery"
        anchors.fill: parent
        orientation: ListView.Horizontal
        interactive: strip.dragFrom < 0
        clip: true
        model: strip.items
        spacing: 0
        // From a file of its own: the list makes its footer in a context of its own,
        // where a bound inline component cannot be instantiated.
        footer: Qt.createComponent("GalleryAddTile.qml", Component.PreferSynchronous, list)
        Binding { target: list.footerItem; property: "side"; value: strip.side }
        Binding { target: list.footerItem; property: "canAdd"; value: strip.canAdd }
        Binding { target: list.footerItem; property: "enabled"; value: strip.enabled && strip.canAdd }
        Connections {
            target: list.footerItem as T.AbstractButton
            function onClicked() { strip.added() }
        }
        delegate: Item {
            id: cell
            required property var model
            required property int index
            width: strip.pitch
            height: strip.side
            z: strip.dragFrom === cell.index ? 2 : 1

            T.AbstractButton {
                id: tile
                objectName: "gallery-photo-" + cell.index
                width: strip.side
                height: strip.side
                x: strip.dragFrom === cell.index ? strip.dragX - cell.x : 0
                enabled: strip.enabled
                Accessible.role: Accessible.Button
                Accessible.name: cell.index === 0 ? Texts.text(L10n, "profilePhotoAvatar")
                                 : (L10n ? L10n.live.format("contactPhotoOf", [cell.index + 1, strip.count]) : "")
                // Keys and assistive tools press the button; the pointer goes through the area below.
                onClicked: strip.tapped(cell.index)
                contentItem: Item {}
                // Made here, not deferred: the ids inside it are read from outside it.
                background: tileBackground
                Rectangle {
                    id: tileBackground
                    radius: 14
                    clip: true
                    color: Theme.scheme.surfaceContainerHigh
                    antialiasing: true
                    // A stored photo through the photo views; a new one from its own bytes.
                    ProfilePhotoImage {
                        objectName: "gallery-picture-" + cell.index
                        visible: !!cell.model.photo
                        anchors.fill: parent
                        userId: ""
                        photo: cell.model.photo || ({})
                        name: strip.name
                        placeholder: cell.model.placeholder || ""
                        fit: "cover"
                        cacheWidth: Math.round(strip.side * Screen.devicePixelRatio)
                    }
                    ProfilePhotoPlaceholder {
                        visible: !cell.model.photo && !local.shows
                        anchors.fill: parent
                        preview: cell.model.thumbnail || ""
                        placeholder: cell.model.placeholder || ""
                        name: strip.name
                        fit: "cover"
                    }
                    Image {
                        id: local
                        readonly property bool shows: status === Image.Ready
                        visible: shows
                        anchors.fill: parent
                        fillMode: Image.PreserveAspectCrop
                        asynchronous: true
                        sourceSize.width: Math.round(strip.side * Screen.devicePixelRatio)
                        source: cell.model.photo ? "" : (cell.model.picture || "")
                    }
                    Rectangle {
                        visible: cell.index === 0
                        anchors.bottom: parent.bottom
                        width: parent.width
                        height: avatarLabel.implicitHeight + 4
                        color: Theme.scheme.primary
                        Text {
                            id: avatarLabel
                            anchors.centerIn: parent
                            width: parent.width - 4
                            horizontalAlignment: Text.AlignHCenter
                            text: Texts.text(L10n, "profilePhotoAvatar")
                            font: Theme.text.labelSmall
                            color: Theme.scheme.onPrimary
                            elide: Text.ElideRight
                            maximumLineCount: 1
                        }
                    }
                }
                MouseArea {
                    // Tap and long-press drag in one press: the area keeps the pointer until release.
                    objectName: "gallery-press-" + cell.index
                    anchors.fill: parent
                    enabled: strip.enabled
                    preventStealing: strip.dragFrom === cell.index
                    property real grabX: 0
                    // A long press is no tap, also where it lifts nothing.
                    property bool held: false
                    onClicked: if (!held && strip.dragFrom < 0) strip.tapped(cell.index)
                    onPressed: function(mouse) { grabX = mouse.x; held = false }
                    onPressAndHold: {
                        held = true
                        if (strip.simple || cell.index < 1) return
                        strip.dragX = cell.x
                        strip.dragFrom = cell.index
                    }
                    onPositionChanged: function(mouse) {
                        if (strip.dragFrom !== cell.index) return
                        strip.dragX = mapToItem(list.contentItem, mouse.x, mouse.y).x - grabX
                    }
                    onReleased: if (strip.dragFrom === cell.index) strip.finishDrag(cell.index, strip.droppedAt(strip.dragX))
                    onCanceled: strip.dragFrom = -1
                }
            }
        }
    }
}
