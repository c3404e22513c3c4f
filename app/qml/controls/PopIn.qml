import QtQuick

// Shows its content popping in once (0.4 to full size, with an elastic
// settle) when `animate` is true; at once and at full size otherwise.
Item {
    id: pop
    property bool animate: true
    default property alias content: holder.data
    implicitWidth: holder.childrenRect.width
    implicitHeight: holder.childrenRect.height
    // Motion switched off while growing: shown at full size at once.
    onAnimateChanged: if (!animate) { grow.stop(); holder.scale = 1 }
    Item {
        id: holder
        objectName: "pop-in-content"
        anchors.fill: parent
        // Decided once, when first shown: a later change of `animate` leaves the
        // content at full size.
        Component.onCompleted: if (pop.animate) grow.start()
        NumberAnimation on scale {
            id: grow
            running: false
            from: 0.4
            to: 1
            duration: 600
            easing.type: Easing.OutElastic
        }
    }
}
