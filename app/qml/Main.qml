import QtQuick

// The root of everything the person sees; screens are built inside it.
Rectangle {
    id: root
    objectName: "app-root"
    color: "#FFFFFF"

    Text {
        objectName: "app-wordmark"
        anchors.centerIn: parent
        text: "Orlind"
        font.pixelSize: 28
        color: "#1F2933"
    }
}
