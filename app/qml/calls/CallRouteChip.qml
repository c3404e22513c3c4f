import QtQuick
import QtQuick.Templates as T
import Orlind.Design
import Orlind.Controls
import "../../qml/calls/callRoutes.js" as Routes

// The route the call's sound takes. Where the device offers a choice it is a button that
// opens and closes the choices, with an arrow saying which; otherwise only the route's icon.
T.AbstractButton {
    id: chip
    property var audio
    property var l10n
    readonly property string label: Routes.label(chip.l10n, chip.audio.route)
    readonly property bool pickable: chip.audio.canPickRoute
    readonly property color ink: Theme.scheme.onSurfaceVariant
    objectName: "call-route"
    enabled: chip.pickable
    implicitWidth: chip.pickable ? Math.max(56, glyphs.implicitWidth + 16) : glyphs.implicitWidth + 8
    implicitHeight: chip.pickable ? Math.max(48, glyphs.implicitHeight + 8) : glyphs.implicitHeight
    Accessible.role: chip.pickable ? Accessible.Button : Accessible.StaticText
    Accessible.name: chip.l10n ? chip.l10n.format("callRouteHint", [chip.label]) : ""
    onClicked: chip.audio.toggleRoutePicker()

    background: Rectangle {
        visible: chip.pickable
        radius: 12
        color: chip.pressed ? Qt.alpha(chip.ink, 0.16) : chip.hovered ? Qt.alpha(chip.ink, 0.08) : "transparent"
    }
    // Made with the chip rather than deferred: its size follows the icons.
    contentItem: glyphBox
    Item {
        id: glyphBox
        Row {
            id: glyphs
            anchors.centerIn: parent
            spacing: 2
            Image {
                anchors.verticalCenter: parent.verticalCenter
                width: 30
                height: 30
                sourceSize.width: 30; sourceSize.height: 30
                source: Routes.icon(chip.audio.route, chip.ink)
            }
            Image {
                objectName: "call-route-arrow"
                visible: chip.pickable
                anchors.verticalCenter: parent.verticalCenter
                width: 22
                height: 22
                sourceSize.width: 22; sourceSize.height: 22
                source: "image://icon/chats/icons/" + (chip.audio.routePickerOpen ? "arrow_up" : "arrow_down")
                        + "?color=" + chip.ink.toString().substring(1)
            }
        }
    }
    HoverHandler { id: hover }
    AppToolTip { visible: hover.hovered; text: chip.label }
}
