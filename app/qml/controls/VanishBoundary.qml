import QtQuick

// Wraps a view whose dust may play when it goes away: `Vanish.play(boundary)`
// captures the one child here and crumbles it in the window's top layer.
Item {
    id: boundary
    default property alias content: layer.data
    implicitWidth: layer.implicitWidth
    implicitHeight: layer.implicitHeight
    Item {
        id: layer
        objectName: "vanish-layer"
        anchors.fill: parent
        implicitWidth: childrenRect.width
        implicitHeight: childrenRect.height
    }
}
