import QtQuick

// A vector illustration of the art assets, fitted into a box `size` wide and
// 0.75 x `size` high (square for the "emotion_" drawings). While it loads or
// when it cannot be shown, the box holds `placeholder` (or stays empty).
Item {
    id: art
    property string name
    property real size: 180
    property Component placeholder: null
    readonly property bool ready: picture.status === Image.Ready
    width: art.ready || art.placeholder ? size : 0
    height: art.ready || art.placeholder ? (name.startsWith("emotion_") ? size : 0.75 * size) : 0

    Image {
        id: picture
        anchors.fill: parent
        source: art.name !== "" ? "qrc:/assets/art/illustrations/" + art.name + ".svg" : ""
        sourceSize.width: art.size * 2
        sourceSize.height: art.size * 2
        fillMode: Image.PreserveAspectFit
        visible: art.ready
    }
    ComponentSlot {
        anchors.fill: parent
        fill: true
        active: !art.ready && art.placeholder !== null
        component: art.placeholder
    }
}
