pragma ComponentBehavior: Bound
import QtQuick
import Orlind.Design
import Orlind.Controls

// A row of the groups-v2 section with a switch. The switch always shows `on`,
// the value delivered last; a flip only asks for the change (`flipped`).
ListTile {
    id: row
    property string key: ""
    property string iconName: ""
    property bool on: false
    property real iconSize: 22
    signal flipped(bool value)
    text: ""
    leading: Component {
        Image {
            width: row.iconSize
            height: row.iconSize
            sourceSize.width: width
            sourceSize.height: height
            source: row.iconName.indexOf("/") >= 0
                    ? "image://icon/" + row.iconName + "?color=" + Theme.scheme.onSurfaceVariant.toString().substring(1)
                    : "image://icon/groups/icons/" + row.iconName + "?color=" + Theme.scheme.onSurfaceVariant.toString().substring(1)
        }
    }
    trailing: Component {
        AppSwitch {
            objectName: row.key
            enabled: row.enabled
            checked: row.on
            onToggled: {
                const want = checked
                checked = Qt.binding(() => row.on)
                row.flipped(want)
            }
        }
    }
    onClicked: flipped(!on)
}
