pragma ComponentBehavior: Bound
import QtQuick
import Orlind.Update

// The app-wide host that lays the blocking update screen over the whole app while the
// server demands an update hard and someone is signed in.
Item {
    id: host
    objectName: "UpdateRequiredHost"
    anchors.fill: parent
    default property alias content: inner.data
    AppUpdateModel { id: update }

    Item {
        id: inner
        anchors.fill: parent
    }
    Loader {
        objectName: "update-required-layer"
        anchors.fill: parent
        z: 1
        active: update.blocking
        source: "qrc:/Orlind/Update/UpdateRequiredScreen.qml"
        // Nothing under the screen takes a press while it shows.
        MouseArea { anchors.fill: parent; enabled: parent.active; visible: enabled; z: -1; hoverEnabled: true }
    }
}
