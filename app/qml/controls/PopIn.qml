import QtQuick

// Shows its content popping in once (0.4 to full size, with an elastic
// settle) when `animate` is true; at once and at full size otherwise.
Item {
    id: pop
    property bool animate: true
    default property alias content: holder.data
    implicitWidth: holder.childrenRect.width
    implicitHeight: holder.childrenRect.height
    Item {
        id: holder
        objectName: "pop-in-content"
        anchors.fill: parent
        scale: pop.animate ? 0.4 : 1
        Component.onCompleted: if (pop.animate) grow.start()
        NumberAnimation on scale {
            id: grow
            running: false
            to: 1
            duration: 600
            easing.type: Easing.OutElastic
        }
    }
}
