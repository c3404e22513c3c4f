pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Templates as T
import Orlind.Design
import "../../qml/calls/callRoutes.js" as Routes

// The routes the device offers, the present one selected; a choice moves the sound there.
Column {
    id: choices
    property var audio
    property var l10n
    objectName: "call-route-choices"
    spacing: 4

    Text {
        textFormat: Text.PlainText
        anchors.horizontalCenter: parent.horizontalCenter
        text: choices.l10n ? choices.l10n.callRouteTitle || "" : ""
        color: Theme.scheme.onSurfaceVariant
        font.pixelSize: 14
        font.weight: Font.Medium
    }
    Flow {
        // Centred: a single row moves right by half of what it leaves free.
        width: choices.width
        x: Math.max(0, (choices.width - childrenRect.width) / 2)
        spacing: 8
        Repeater {
            model: choices.audio.routes
            T.AbstractButton {
                id: option
                required property string modelData
                readonly property bool selected: modelData === choices.audio.route
                readonly property color ink: selected ? Theme.scheme.onSecondaryContainer : Theme.scheme.onSurfaceVariant
                objectName: "call-route-" + modelData
                checkable: true
                checked: selected
                implicitWidth: row.implicitWidth + 24
                implicitHeight: 32
                Accessible.role: Accessible.RadioButton
                Accessible.name: Routes.label(choices.l10n, modelData)
                Accessible.checked: selected
                onClicked: choices.audio.selectRoute(modelData)
                background: Rectangle {
                    radius: 8
                    color: option.selected ? Theme.scheme.secondaryContainer : "transparent"
                    border.width: option.selected ? 0 : 1
                    border.color: Theme.scheme.outline
                }
                // Made with the button rather than deferred: its width follows the row.
                contentItem: optionContent
                Item {
                    id: optionContent
                    Row {
                        id: row
                        anchors.centerIn: parent
                        spacing: 8
                        Image {
                            anchors.verticalCenter: parent.verticalCenter
                            width: 18
                            height: 18
                            sourceSize.width: 18; sourceSize.height: 18
                            source: Routes.icon(option.modelData, option.ink)
                        }
                        Text {
                            textFormat: Text.PlainText
                            anchors.verticalCenter: parent.verticalCenter
                            text: Routes.label(choices.l10n, option.modelData)
                            color: option.ink
                            font.pixelSize: 14
                            font.weight: Font.Medium
                        }
                    }
                }
            }
        }
    }
}
