import QtQuick

// Shows one page of a stack. Screens that are not part of this build yet are
// an empty page carrying the route's key.
Item {
    id: host
    property var page: ({})
    property var colors
    property bool active: true
    objectName: "page:" + (page.screen || "")

    Rectangle {
        anchors.fill: parent
        color: host.colors ? host.colors.background : "white"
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
        }
    }
}
