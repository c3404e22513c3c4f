import QtQuick
import QtQuick.Templates as T
import Orlind.Design

// Switch whose thumb carries a check mark while on.
T.Switch {
    id: control
    implicitWidth: implicitIndicatorWidth + (text.length > 0 ? implicitContentWidth + spacing : 0) + leftPadding + rightPadding
    implicitHeight: Math.max(implicitIndicatorHeight, implicitContentHeight) + topPadding + bottomPadding
    padding: 4
    spacing: 12
    opacity: enabled ? 1 : 0.38

    indicator: Rectangle {
        objectName: "switch-track"
        implicitWidth: 52
        implicitHeight: 32
        x: control.leftPadding
        y: (control.height - height) / 2
        radius: height / 2
        color: control.checked ? Theme.scheme.primary : Theme.scheme.surfaceContainerHighest
        border.width: control.checked ? 0 : 2
        border.color: Theme.scheme.outline
        FocusMark { control: control }

        Rectangle {
            objectName: "switch-thumb"
            readonly property real size: control.checked || control.pressed ? 24 : 16
            width: size
            height: size
            radius: size / 2
            x: control.checked ? parent.width - width - 4 : 8
            y: (parent.height - height) / 2
            color: control.checked ? Theme.scheme.onPrimary : Theme.scheme.outline
            Behavior on x { NumberAnimation { duration: 120 } }

            Canvas {
                objectName: "switch-check"
                visible: control.checked
                anchors.centerIn: parent
                width: Theme.tokens.switchThumbIconSize
                height: width
                property color ink: Theme.scheme.primary
                onInkChanged: requestPaint()
                onPaint: {
                    const c = getContext("2d")
                    c.reset()
                    c.strokeStyle = ink
                    c.lineWidth = 2
                    c.beginPath()
                    c.moveTo(width * 0.18, height * 0.52)
                    c.lineTo(width * 0.42, height * 0.76)
                    c.lineTo(width * 0.84, height * 0.28)
                    c.stroke()
                }
            }
        }
    }
    contentItem: Text {
        textFormat: Text.PlainText
        leftPadding: control.indicator.width + control.spacing
        text: control.text
        font: Theme.text.bodyLarge
        color: Theme.scheme.onSurface
        verticalAlignment: Text.AlignVCenter
    }
}
