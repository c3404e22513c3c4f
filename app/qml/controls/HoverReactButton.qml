import QtQuick
import Orlind.Design

// A message with a round react button beside it while the pointer is over it.
Item {
    id: root
    property bool mine: false
    property string tooltip: ""
    default property alias message: slot.data
    // Centre of the button in screen coordinates.
    signal react(point screenPos)
    implicitWidth: row.implicitWidth
    implicitHeight: row.implicitHeight

    HoverHandler { id: hover }
    Row {
        id: row
        layoutDirection: root.mine ? Qt.LeftToRight : Qt.RightToLeft
        spacing: 0
        Item {
            width: button.width + 8
            height: slot.height
            Rectangle {
                id: button
                objectName: "hover-react-button"
                x: 4
                anchors.verticalCenter: parent.verticalCenter
                width: 28; height: 28; radius: 14
                color: Theme.chat.incomingBubble
                border.width: 1
                border.color: Design.alpha(Theme.scheme.shadow, 0.08)
                opacity: hover.hovered ? 1 : 0
                Behavior on opacity { NumberAnimation { duration: 120 } }
                Canvas {
                    // Add-reaction outline: a smile with a plus.
                    anchors.centerIn: parent
                    width: 18; height: 18
                    property color ink: Theme.scheme.onSurfaceVariant
                    onInkChanged: requestPaint()
                    onPaint: {
                        const c = getContext("2d")
                        c.reset()
                        c.strokeStyle = ink
                        c.lineWidth = 1.6
                        c.beginPath(); c.arc(8, 10, 6.5, 0, Math.PI * 2); c.stroke()
                        c.beginPath(); c.arc(8, 10, 3.5, 0.2 * Math.PI, 0.8 * Math.PI); c.stroke()
                        c.beginPath(); c.moveTo(14, 1); c.lineTo(14, 7); c.moveTo(11, 4); c.lineTo(17, 4); c.stroke()
                    }
                }
                TapHandler {
                    enabled: button.opacity > 0
                    onTapped: {
                        const p = button.mapToGlobal(button.width / 2, button.height / 2)
                        root.react(Qt.point(p.x, p.y))
                    }
                }
                AppToolTip {
                    visible: hover.hovered && buttonHover.hovered && root.tooltip.length > 0
                    text: root.tooltip
                }
                HoverHandler { id: buttonHover }
            }
        }
        Item {
            id: slot
            width: childrenRect.width
            height: childrenRect.height
        }
    }
}
