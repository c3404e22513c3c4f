import QtQuick
import Orlind.Design

// Shows one page of a stack. Screens that are not part of this build yet show a
// page that says so, carrying the route's key.
Item {
    id: host
    property var page: ({})
    property var colors
    property bool active: true
    objectName: "page:" + (page.screen || "")

    Rectangle {
        anchors.fill: parent
        color: host.colors ? host.colors.background : Theme.scheme.surface
        visible: host.active
    }
    Loader {
        id: loader
        anchors.fill: parent
        active: host.active
        source: host.active ? routerProvider.screenUrl(host.page.screen || "") : ""
        onLoaded: {
            if (item.objectName === "") item.objectName = host.page.key || host.page.screen
            if (item.hasOwnProperty("args")) item.args = host.page.args
            if (item.hasOwnProperty("screen")) item.screen = host.page.screen || ""
            if (item.hasOwnProperty("location")) item.location = host.page.location || ""
        }
    }
}
