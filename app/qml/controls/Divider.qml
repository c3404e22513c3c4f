import QtQuick
import Orlind.Design

Item {
    implicitHeight: Math.max(Theme.tokens.dividerSpace, Theme.tokens.dividerThickness)
    implicitWidth: 100
    Rectangle {
        anchors.verticalCenter: parent.verticalCenter
        width: parent.width
        height: Theme.tokens.dividerThickness
        color: Theme.tokens.dividerColor
    }
}
