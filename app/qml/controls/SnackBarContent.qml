import QtQuick
import Orlind.Design

// The snack bar's row: its message and, when `actionText` is set, the action button.
Row {
    id: row
    property string text: ""
    property string actionText: ""
    signal actionTriggered()
    spacing: 8
    Text {
        textFormat: Text.PlainText
        objectName: "snack-bar-text"
        width: row.width - (action.visible ? action.width + row.spacing : 0)
        anchors.verticalCenter: parent.verticalCenter
        text: row.text
        font: Theme.text.bodyMedium
        color: Theme.scheme.onInverseSurface
        wrapMode: Text.Wrap
    }
    TextButton {
        id: action
        visible: row.actionText.length > 0
        text: row.actionText
        anchors.verticalCenter: parent.verticalCenter
        contentItem: Text {
            textFormat: Text.PlainText
            text: action.text
            font: action.font
            color: Theme.scheme.inversePrimary
            verticalAlignment: Text.AlignVCenter
        }
        onClicked: row.actionTriggered()
    }
}
