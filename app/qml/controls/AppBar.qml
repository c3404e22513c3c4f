import QtQuick
import Orlind.Design

// Top bar: leading item, title at the start, trailing actions, hairline below.
Rectangle {
    id: root
    property string title: ""
    property alias leading: leadingSlot.data
    property alias actions: actionRow.data
    implicitHeight: Theme.tokens.appBarHeight
    implicitWidth: 360
    color: Theme.tokens.appBarBackground

    Item {
        id: leadingSlot
        anchors.left: parent.left
        anchors.leftMargin: 4
        anchors.verticalCenter: parent.verticalCenter
        width: childrenRect.width
        height: childrenRect.height
    }
    Text {
        textFormat: Text.PlainText
        objectName: "app-bar-title"
        anchors.left: leadingSlot.width > 0 ? leadingSlot.right : parent.left
        anchors.leftMargin: leadingSlot.width > 0 ? 8 : 16
        anchors.right: actionRow.left
        anchors.verticalCenter: parent.verticalCenter
        text: root.title
        // A screen reader says where the person is by the page's title.
        Accessible.role: Accessible.Heading
        Accessible.name: text
        font: Theme.tokens.appBarTitle
        color: Theme.tokens.appBarTitleColor
        elide: Text.ElideRight
    }
    Row {
        id: actionRow
        anchors.right: parent.right
        anchors.rightMargin: 4
        anchors.verticalCenter: parent.verticalCenter
    }
    Rectangle {
        objectName: "app-bar-line"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: Theme.tokens.appBarLineWidth
        color: Theme.tokens.appBarLineColor
    }
}
