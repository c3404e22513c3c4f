pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Templates as T
import Orlind.Design
import Orlind.Controls

// One choice of the location sheet: a round badge with its icon, the title and
// an optional subtitle.
T.ItemDelegate {
    id: row
    property string iconName: ""
    property string title: ""
    property string subtitle: ""
    property bool simple: false
    width: parent ? parent.width : 0
    implicitHeight: Math.max(simple ? 72 : 60, implicitContentHeight + 16)
    opacity: enabled ? 1 : 0.38
    Accessible.name: subtitle.length > 0 ? title + ". " + subtitle : title

    background: Rectangle { color: row.down ? Design.alpha(Theme.scheme.onSurface, 0.1) : "transparent" }
    contentItem: Row {
        spacing: 16
        Rectangle {
            anchors.verticalCenter: parent.verticalCenter
            width: (row.simple ? 24 : 20) * 2
            height: width
            radius: width / 2
            color: Theme.scheme.primaryContainer
            TintedIcon {
                anchors.centerIn: parent
                size: 24
                name: row.iconName
                tint: Theme.scheme.onPrimaryContainer
            }
        }
        Column {
            anchors.verticalCenter: parent.verticalCenter
            width: row.width - (row.simple ? 48 : 40) - 16
            Text {
                textFormat: Text.PlainText
                width: parent.width
                wrapMode: Text.WordWrap
                text: row.title
                font: row.simple ? Theme.text.titleMedium : Theme.text.bodyLarge
                color: Theme.scheme.onSurface
            }
            Text {
                textFormat: Text.PlainText
                visible: text.length > 0
                width: parent.width
                wrapMode: Text.WordWrap
                text: row.subtitle
                font: Theme.text.bodyMedium
                color: Theme.scheme.onSurfaceVariant
            }
        }
    }
}
