import QtQuick

// Two panes with a draggable divider; the left pane's width stays within
// its bounds and is reported at the end of a drag or on a double tap.
Item {
    id: split
    property real currentWidth: 360
    property real minimum: 280
    property real maximum: 520
    property real defaultWidth: 360
    property var colors
    property alias leftPane: leftBox.data
    property alias rightPane: rightBox.data
    signal widthChosen(real width)

    property real shownWidth: currentWidth
    property bool hovering: false
    property bool dragging: false
    onCurrentWidthChanged: if (!dragging) shownWidth = currentWidth

    function clamp(w) { return Math.max(minimum, Math.min(maximum, w)) }

    Item {
        id: leftBox
        anchors.left: parent.left
        width: split.clamp(split.shownWidth)
        height: parent.height
        clip: true
    }
    Item {
        id: divider
        objectName: "split-divider"
        anchors.left: leftBox.right
        width: 6
        height: parent.height
        z: 2
        Rectangle {
            anchors.centerIn: parent
            width: split.hovering || split.dragging ? 3 : 1
            height: parent.height
            opacity: 0.6
            color: split.hovering || split.dragging ? split.colors.primary : split.colors.outlineVariant
            Behavior on width { NumberAnimation { duration: 120 } }
            Behavior on color { ColorAnimation { duration: 120 } }
        }
        MouseArea {
            id: drag
            anchors.fill: parent
            hoverEnabled: true
            cursorShape: Qt.SplitHCursor
            propagateComposedEvents: true
            property real startX: 0
            property real startWidth: 0
            onEntered: split.hovering = true
            onExited: split.hovering = false
            onPressed: (mouse) => {
                startX = mapToItem(split, mouse.x, 0).x
                startWidth = split.clamp(split.shownWidth)
            }
            onPositionChanged: (mouse) => {
                if (!pressed) return
                const x = mapToItem(split, mouse.x, 0).x
                if (!split.dragging && Math.abs(x - startX) < 1) return
                split.dragging = true
                // In a right-to-left layout the list sits on the right.
                const dir = split.LayoutMirroring.enabled ? -1 : 1
                split.shownWidth = split.clamp(startWidth + dir * (x - startX))
            }
            onReleased: {
                if (!split.dragging) return
                split.dragging = false
                split.widthChosen(split.shownWidth)
            }
            onDoubleClicked: {
                split.dragging = false
                split.shownWidth = split.defaultWidth
                split.widthChosen(split.defaultWidth)
            }
        }
    }
    Item {
        id: rightBox
        anchors.left: divider.right
        anchors.right: parent.right
        height: parent.height
        clip: true
    }
}
