import QtQuick

// Wraps a view whose dust may play when it goes away: `Vanish.play(boundary)`
// captures the one child here and crumbles it in the window's top layer.
Item {
    id: boundary
    default property alias content: layer.data
    // Sized by its user, not by what it holds.
    Item {
        id: layer
        objectName: "vanish-layer"
        anchors.fill: parent
    }
}
