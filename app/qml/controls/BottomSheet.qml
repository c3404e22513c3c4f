import QtQuick
import QtQuick.Templates as T
import Orlind.Design

// Sheet from the bottom edge: top corners rounded, a drag handle on top.
T.Drawer {
    id: control
    edge: Qt.BottomEdge
    width: parent ? Math.min(parent.width, 640) : 640
    x: parent ? (parent.width - width) / 2 : 0
    topPadding: Theme.tokens.sheetDragHandle ? 28 : 16
    leftPadding: 16
    rightPadding: 16
    bottomPadding: 16
    implicitHeight: implicitContentHeight + topPadding + bottomPadding
    // Slides all the way in and out: a drawer without transitions stays at its edge, out of
    // the window. A sheet may give its own.
    enter: Transition { NumberAnimation { property: "position"; to: 1; duration: 150 } }
    exit: Transition { NumberAnimation { property: "position"; to: 0; duration: 150 } }

    background: Item {
        Rectangle {
            anchors.fill: parent
            anchors.bottomMargin: -Theme.tokens.sheetRadius
            radius: Theme.tokens.sheetRadius
            color: Theme.tokens.sheetBackground
        }
        Rectangle {
            objectName: "sheet-drag-handle"
            visible: Theme.tokens.sheetDragHandle
            width: 32; height: 4; radius: 2
            anchors.horizontalCenter: parent.horizontalCenter
            y: 12
            color: Theme.scheme.onSurfaceVariant
            opacity: 0.4
        }
    }
    T.Overlay.modal: Rectangle { color: Design.alpha(Theme.scheme.scrim, 0.32) }
}
