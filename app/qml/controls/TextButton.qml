import QtQuick
import QtQuick.Templates as T
import Orlind.Design

T.Button {
    id: control
    // The label's colour (the error colour for a destructive action).
    property color ink: Theme.scheme.primary
    implicitWidth: Math.max(Theme.tokens.buttonMinWidth, implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(Theme.tokens.textButtonHeight, implicitContentHeight + topPadding + bottomPadding)
    leftPadding: Theme.tokens.textButtonPaddingH
    rightPadding: Theme.tokens.textButtonPaddingH
    font: Theme.tokens.buttonText
    opacity: enabled ? 1 : 0.38

    // With `icon.source` set, the picture (already tinted by its address) leads the label.
    readonly property bool hasIcon: String(control.icon.source).length > 0
    // The label's natural width (no id may sit inside the deferred content item).
    TextMetrics { id: labelMetrics; font: control.font; text: control.text }
    contentItem: Item {
        implicitWidth: (control.hasIcon ? 26 : 0) + Math.ceil(labelMetrics.advanceWidth)
        implicitHeight: Math.max(control.hasIcon ? 18 : 0, Math.ceil(labelMetrics.height))
        Row {
            anchors.centerIn: parent
            spacing: control.hasIcon ? 8 : 0
            Image {
                visible: control.hasIcon
                width: visible ? 18 : 0
                height: 18
                sourceSize.width: 18; sourceSize.height: 18
                anchors.verticalCenter: parent.verticalCenter
                source: control.icon.source
            }
            Text {
                textFormat: Text.PlainText
                width: Math.min(implicitWidth, control.availableWidth - (control.hasIcon ? 26 : 0))
                text: control.text
                font: control.font
                color: control.ink
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
                elide: Text.ElideRight
            }
        }
    }
    background: Rectangle {
        radius: height / 2
        color: control.pressed ? Design.alpha(control.ink, 0.12)
             : control.hovered ? Design.alpha(control.ink, 0.08) : "transparent"
        FocusMark { control: control; offset: 0 }
    }
}
