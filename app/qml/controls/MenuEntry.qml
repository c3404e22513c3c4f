import QtQuick
import QtQuick.Templates as T
import Orlind.Design

// One entry of a PopupMenu; a checkable entry that is checked (the current choice of a
// list) shows a check mark at its end.
T.MenuItem {
    id: control
    readonly property bool marked: control.checkable && control.checked
    implicitWidth: Math.max(112, implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: 48
    leftPadding: 12 + (control.checkable && control.mirrored ? 28 : 0)
    rightPadding: 12 + (control.checkable && !control.mirrored ? 28 : 0)
    font: Theme.tokens.popupMenuText
    contentItem: Text {
        textFormat: Text.PlainText
        text: control.text
        font: control.font
        color: control.marked ? Theme.scheme.primary : Theme.scheme.onSurface
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }
    indicator: Image {
        objectName: control.objectName + "-check"
        visible: control.marked
        x: control.mirrored ? 12 : control.width - width - 12
        anchors.verticalCenter: parent.verticalCenter
        width: 20
        height: 20
        sourceSize.width: 20
        sourceSize.height: 20
        source: "image://icon/chats/icons/done?color=" + Theme.scheme.primary.toString().substring(1)
    }
    background: Rectangle {
        color: control.highlighted || control.hovered ? Theme.tokens.hoverColor : "transparent"
    }
}
