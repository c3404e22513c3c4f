pragma ComponentBehavior: Bound
import QtQuick

// A list tile with a 24-pixel icon in front.
ListTile {
    id: row
    property url iconSource
    leading: Component {
        Image { source: row.iconSource; width: 24; height: 24; sourceSize.width: 24; sourceSize.height: 24 }
    }
}
