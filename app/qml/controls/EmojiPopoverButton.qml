pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Templates as T
import Orlind.Design

// The composer's emoji button. With `popover` it opens the emoji panel next to
// itself: on hover after 350 ms, or at once on a press; leaving the button and
// the panel closes it after 450 ms, as do Escape and a press outside both.
// Picks go into `controller` at its cursor and the panel stays open; closing
// gives the keyboard focus back to `focusNode`. Without `popover` it shows the
// smiley or, while `panelOpen`, the keyboard, and a press asks `toggleAsked`.
IconButton {
    id: root
    objectName: "emoji-button"
    property Item controller: null
    property Item focusNode: null
    property bool popover: true
    property string emojiTooltip: ""
    property string keyboardTooltip: ""
    property string searchHint: ""
    property bool panelOpen: false
    property real iconSize: 24
    property var recents: null
    readonly property bool popoverShown: popup.visible
    // Whether the open or the close timer runs.
    readonly property bool opening: openTimer.running
    readonly property bool closing: closeTimer.running
    signal toggleAsked()
    // Where (in the scene) the pointer last rested over what covered the button, such as the
    // bar of a blocked chat: a hover that begins there came from the cover going, not from a
    // move onto the button, and opens nothing until the pointer moves.
    property point restingPointer: Qt.point(-1, -1)

    readonly property bool showsKeyboard: !root.popover && root.panelOpen
    readonly property color tint: root.popover && root.popoverShown ? Theme.scheme.primary : Theme.scheme.onSurfaceVariant
    hoverEnabled: true
    icon.width: root.iconSize
    icon.height: root.iconSize
    icon.source: "image://icon/chats/icons/" + (root.showsKeyboard ? "keyboard_outlined" : "mood_outlined")
                 + "?color=" + root.tint.toString().substring(1)
    Accessible.name: root.showsKeyboard ? root.keyboardTooltip : root.emojiTooltip
    AppToolTip {
        visible: root.hovered && !root.popoverShown
        text: root.showsKeyboard ? root.keyboardTooltip : root.emojiTooltip
    }

    function open() {
        closeTimer.stop()
        if (!popup.visible) popup.open()
    }
    function close() {
        openTimer.stop()
        closeTimer.stop()
        if (popup.visible) popup.close()
    }
    // The pointer left the button or the panel (for the other one, whichever
    // hears of the move first).
    function leave() {
        openTimer.stop()
        if (popup.visible && !pointer.hovered && !popoverHover.hovered) closeTimer.restart()
    }

    onClicked: {
        if (!root.popover) { root.toggleAsked(); return }
        openTimer.stop()
        if (popup.visible) root.close()
        else root.open()
    }
    // The opening follows this handler alone: its hover and its point change together, so
    // whether the pointer moved does not hang on the order in which the button hears of it.
    // The resting point holds back one hover only: once the pointer moved or left, it is spent.
    onRestingPointerChanged: pointer.spent = false
    HoverHandler {
        id: pointer
        property bool held: false
        property bool spent: false
        function resting() {
            const p = pointer.point.scenePosition
            return !pointer.spent && p.x === root.restingPointer.x && p.y === root.restingPointer.y
        }
        onHoveredChanged: {
            if (!root.popover) return
            if (pointer.hovered) {
                pointer.held = pointer.resting()
                closeTimer.stop()
                if (!popup.visible && !pointer.held) openTimer.restart()
            } else {
                if (pointer.held) pointer.spent = true
                pointer.held = false
                root.leave()
            }
        }
        onPointChanged: {
            if (!pointer.held || !pointer.hovered || pointer.resting()) return
            pointer.held = false
            pointer.spent = true
            if (root.popover && !popup.visible) openTimer.restart()
        }
    }

    Timer { id: openTimer; interval: 350; onTriggered: root.open() }
    Timer { id: closeTimer; interval: 450; onTriggered: root.close() }

    T.Popup {
        id: popup
        width: 380
        height: 360
        padding: 0
        // The bottom-right corner at the button's top-right corner, 8 right and 6 up.
        x: root.width - width + 8
        y: -height - 6
        focus: true
        closePolicy: T.Popup.CloseOnEscape | T.Popup.CloseOnPressOutsideParent
        // Set at the first opening, kept after.
        property bool shownOnce: false
        onAboutToShow: shownOnce = true
        onClosed: {
            openTimer.stop()
            closeTimer.stop()
            if (root.focusNode) root.focusNode.forceActiveFocus()
        }
        background: Item {
            Rectangle {  // the shadow of a card raised 8
                anchors.fill: parent
                anchors.topMargin: 4
                anchors.bottomMargin: -8
                anchors.leftMargin: -2
                anchors.rightMargin: -2
                radius: 18
                color: Qt.rgba(0, 0, 0, 0.16)
            }
            Rectangle {
                anchors.fill: parent
                radius: 16
                color: Theme.scheme.surfaceContainerLow
            }
        }
        Item {  // the panel; the card under it is the popup's background
            objectName: "emoji-popover"
            anchors.fill: parent
            HoverHandler {
                id: popoverHover
                onHoveredChanged: {
                    if (popoverHover.hovered) closeTimer.stop()
                    else root.leave()
                }
            }
            // The panel and its catalogue are made at the first opening and kept: a page
            // with a composer makes no emoji grid until someone asks for it.
            RowPart {
                anchors.fill: parent
                fill: true
                active: popup.shownOnce
                component: Component {
                    EmojiPanel {
                        objectName: "emoji-popover-panel"
                        radius: 16
                        clip: true
                        large: false
                        target: root.controller
                        recents: root.recents
                        searchHint: root.searchHint
                    }
                }
            }
        }
    }
    Component.onDestruction: { openTimer.stop(); closeTimer.stop() }
}
