import QtQuick
import Orlind.Design
import Orlind.App

// Shows one page of a stack. Screens that are not part of this build yet show a
// page that says so, carrying the route's key. A page with another key is another
// screen instance: the old one goes, even when both are of the same screen (one chat,
// then another), so no screen keeps the arguments of the page before.
Item {
    id: host
    property var page: ({})
    property var colors
    property bool active: true
    objectName: "page:" + (page.screen || "")

    readonly property string pageKey: page.key || page.screen || ""
    property string loadedKey: ""
    property bool reloading: false
    onPageKeyChanged: {
        // Another screen loads anew by itself; the same screen is made again here.
        if (loader.item && loadedKey !== pageKey
                && String(AppState.router.screenUrl(page.screen || "")) === String(loader.source)) {
            reloading = true
            reloading = false
        }
    }

    Rectangle {
        anchors.fill: parent
        color: host.colors ? host.colors.background : Theme.scheme.surface
        visible: host.active
    }
    Loader {
        id: loader
        anchors.fill: parent
        active: host.active && !host.reloading
        source: host.active ? AppState.router.screenUrl(host.page.screen || "") : ""
        onLoaded: {
            host.loadedKey = host.pageKey
            if (item.objectName === "") item.objectName = host.page.key || host.page.screen || ""
            if (item.hasOwnProperty("args")) item.args = host.page.args
            if (item.hasOwnProperty("screen")) item.screen = host.page.screen || ""
            if (item.hasOwnProperty("location")) item.location = host.page.location || ""
        }
    }
}
