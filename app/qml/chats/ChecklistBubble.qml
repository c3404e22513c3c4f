pragma ComponentBehavior: Bound
import QtQuick
import Orlind.Base
import Orlind.Design
import Orlind.Controls

// A checklist message: header, optional title, its items and the progress.
// Only its author ticks; ticked items stay where they are.
RichCard {
    id: list
    property var face: ({})
    property string messageId: ""
    property string senderName: ""
    property bool simple: false
    signal tickAsked(int index)

    objectName: "todo-card-" + messageId
    readonly property color ink: Theme.scheme.onSurface
    readonly property bool own: !!face.own
    readonly property font itemFont: simple ? Theme.text.titleMedium : Theme.text.bodyLarge

    Column {
        width: parent.width
        spacing: 6
        Row {
            width: parent.width
            spacing: 8
            TintedIcon {
                anchors.verticalCenter: parent.verticalCenter
                name: "checklist"
                tint: Theme.scheme.primary
                size: list.simple ? 24 : 20
            }
            Text {
                objectName: "todo-label-" + list.messageId
                anchors.verticalCenter: parent.verticalCenter
                width: parent.width - x
                textFormat: Text.PlainText
                text: Texts.text(L10n, "checklistLabel") + (list.senderName.length > 0 ? " · " + list.senderName : "")
                font: list.simple ? Theme.text.labelLarge : Theme.text.labelMedium
                color: Theme.scheme.primary
                elide: Text.ElideRight
                maximumLineCount: 1
            }
        }
        Text {
            objectName: "todo-title-" + list.messageId
            visible: (list.face.title || "").length > 0
            width: parent.width
            textFormat: Text.PlainText
            text: list.face.title || ""
            font: list.simple ? Theme.text.titleLarge : Theme.text.titleMedium
            color: list.ink
            wrapMode: Text.Wrap
        }
        Repeater {
            model: list.face.items || []
            delegate: Item {
                id: item
                required property var modelData
                required property int index
                objectName: "todo-" + list.messageId + "-" + index
                readonly property bool done: !!modelData.done
                readonly property real boxSize: list.simple ? 26 : 22
                width: parent.width
                implicitHeight: Math.max(boxSize, itemText.implicitHeight) + 8
                height: implicitHeight
                Rectangle {  // the check box
                    id: box
                    objectName: item.done ? "todo-box-ticked" : "todo-box"
                    x: 2
                    y: 4 + 2
                    width: item.boxSize - 4
                    height: width
                    radius: 3
                    color: item.done ? Theme.scheme.primary : "transparent"
                    border.width: item.done ? 0 : 2
                    border.color: Design.alpha(list.ink, list.own ? 0.7 : 0.45)
                    TintedIcon {
                        anchors.centerIn: parent
                        visible: item.done
                        name: "done"
                        tint: Theme.scheme.onPrimary
                        size: parent.width - 2
                    }
                }
                Text {
                    id: itemText
                    x: item.boxSize + 10
                    y: 4 + (item.boxSize - Math.min(item.boxSize, implicitHeight)) / 2
                    width: item.width - x
                    textFormat: Text.PlainText
                    text: item.modelData.text
                    font.family: list.itemFont.family
                    font.pixelSize: list.itemFont.pixelSize
                    font.weight: list.itemFont.weight
                    font.letterSpacing: list.itemFont.letterSpacing
                    font.strikeout: item.done
                    color: item.done ? Design.alpha(list.ink, 0.72) : list.ink
                    wrapMode: Text.Wrap
                }
                // Someone else's checklist takes the press too: it is told who may tick.
                TapHandler {
                    enabled: !!list.face.canTick || !list.face.own
                    onTapped: list.tickAsked(item.index)
                }
            }
        }
        Text {
            objectName: "todo-progress-" + list.messageId
            width: parent.width
            textFormat: Text.PlainText
            text: L10n.live.format("checklistProgress", [list.face.done || 0, list.face.total || 0])
            font: list.simple ? Theme.text.bodyMedium : Theme.text.bodySmall
            color: Design.alpha(list.ink, 0.72)
        }
    }
}
