import QtQuick
import Orlind.Design
import Orlind.Controls

// A row of the photo actions sheet: its icon and its words, in the error colour when
// the action is destructive.
ListTile {
    id: action
    property url iconSource
    property bool danger: false
    contentItem: Row {
        spacing: 16
        Image {
            anchors.verticalCenter: parent.verticalCenter
            sourceSize.width: 24; sourceSize.height: 24
            source: action.iconSource
        }
        Text {
            textFormat: Text.PlainText
            anchors.verticalCenter: parent.verticalCenter
            text: action.text
            font: Theme.tokens.listTileTitle
            color: action.danger ? Theme.scheme.error : Theme.tokens.listTileTitleColor
        }
    }
}
