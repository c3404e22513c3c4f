import QtQuick
import QtQuick.Templates as T
import Orlind.Design

// One row of a list: optional leading and trailing items, a title and a subtitle.
T.ItemDelegate {
    id: control
    property string subtitle: ""
    property Component leading: null
    property Component trailing: null
    property bool selected: false
    property color subtitleColor: Theme.scheme.onSurfaceVariant
    // Names and texts of peers are drawn as they are; a caller that builds styled text
    // of its own (escaping what it did not write) says so here.
    property int subtitleFormat: Text.PlainText
    // A long title and subtitle wrap instead of being cut.
    property bool wrapTitle: false
    // A subtitle that must be read whole (a warning) wraps instead of being cut.
    property bool wrapSubtitle: false
    // A row that only shows something: it takes no hover, press or focus, so it does not
    // look like a control that does nothing.
    property bool inert: false
    hoverEnabled: !inert
    focusPolicy: inert ? Qt.NoFocus : Qt.StrongFocus
    Accessible.role: inert ? Accessible.StaticText : Accessible.ListItem

    implicitWidth: Math.max(implicitBackgroundWidth, implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitContentHeight + topPadding + bottomPadding, 48)
    leftPadding: Theme.tokens.listTilePaddingH
    rightPadding: Theme.tokens.listTilePaddingH
    topPadding: Theme.tokens.listTileMinVerticalPadding
    bottomPadding: Theme.tokens.listTileMinVerticalPadding
    font: Theme.tokens.listTileTitle

    contentItem: Row {
        spacing: 16
        ComponentSlot {
            // Sized to its item, as a loader would be.
            objectName: "list-tile-leading"
            component: control.leading
            width: item ? item.width : 0
            height: item ? item.height : 0
            visible: control.leading !== null
            anchors.verticalCenter: parent.verticalCenter
        }
        Column {
            anchors.verticalCenter: parent.verticalCenter
            // 56 beside it for each item, more for a wider one (an avatar, a switch, a chip), so
            // that the row's end is not cut at its edge. The items' slots are the row's first
            // and last children.
            readonly property real leadingRoom: parent.children[0].width + parent.spacing
            readonly property real trailingRoom: parent.children[2].width + parent.spacing
            width: control.availableWidth - (control.leading ? Math.max(56, leadingRoom) : 0)
                   - (control.trailing ? Math.max(56, trailingRoom) : 0)
            Text {
                textFormat: Text.PlainText
                objectName: "list-tile-title"
                width: parent.width
                text: control.text
                font: control.font
                color: control.selected ? Theme.tokens.listTileSelectedColor : Theme.tokens.listTileTitleColor
                wrapMode: control.wrapTitle ? Text.Wrap : Text.NoWrap
                elide: control.wrapTitle ? Text.ElideNone : Text.ElideRight
            }
            Text {
                textFormat: control.subtitleFormat
                width: parent.width
                visible: control.subtitle.length > 0
                text: control.subtitle
                font: Theme.text.bodyMedium
                color: control.subtitleColor
                wrapMode: control.wrapSubtitle || control.wrapTitle ? Text.Wrap : Text.NoWrap
                elide: control.wrapSubtitle || control.wrapTitle ? Text.ElideNone : Text.ElideRight
            }
        }
        ComponentSlot {
            component: control.trailing
            width: item ? item.width : 0
            height: item ? item.height : 0
            visible: control.trailing !== null
            anchors.verticalCenter: parent.verticalCenter
        }
    }
    background: Rectangle {
        radius: Theme.tokens.listTileRadius
        color: control.selected ? Theme.tokens.listTileSelectedTileColor
             : control.inert ? "transparent"
             : control.pressed ? Design.alpha(Theme.scheme.onSurface, 0.08)
             : control.hovered ? Theme.tokens.hoverColor : "transparent"
        FocusMark { control: control; offset: 0 }
    }
}
