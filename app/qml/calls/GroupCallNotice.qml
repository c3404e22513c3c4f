pragma ComponentBehavior: Bound
import QtQuick
import Orlind.Design

// A notice card of the group call page: an icon and a message on the error container, with
// its actions right-aligned under them.
Rectangle {
    id: notice
    property string iconFolder: "calls/icons"
    property string iconName: "mic_off"
    property string text: ""
    default property alias actions: actionRow.data
    readonly property bool hasActions: actionRow.children.length > 0
    implicitHeight: column.implicitHeight + 24
    radius: 16
    color: Theme.scheme.errorContainer
    Accessible.role: Accessible.AlertMessage
    Accessible.name: notice.text

    Column {
        id: column
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: 12
        spacing: 8
        Row {
            width: parent.width
            spacing: 12
            Image {
                id: glyph
                width: 24
                height: 24
                sourceSize.width: 24
                sourceSize.height: 24
                source: "image://icon/" + notice.iconFolder + "/" + notice.iconName + "?color=" + Theme.scheme.onErrorContainer.toString().substring(1)
            }
            Text {
                width: parent.width - glyph.width - parent.spacing
                anchors.verticalCenter: parent.verticalCenter
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                text: notice.text
                color: Theme.scheme.onErrorContainer
                font: Theme.text.bodyMedium
            }
        }
        Flow {
            id: actionRow
            visible: notice.hasActions
            width: parent.width
            layoutDirection: Qt.RightToLeft
            spacing: 8
        }
    }
}
