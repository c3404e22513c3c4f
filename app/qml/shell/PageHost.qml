import QtQuick
import Orlind.Base
import Orlind.Design

// Shows one page of a stack. Screens that are not part of this build yet show a
// page that says so, carrying the route's key. A page with another key is another
// screen instance: the old one goes, even when both are of the same screen (one chat,
// then another), so no screen keeps the arguments of the page before.
// A screen made ahead (ScreenSpares) is taken in place of the loader's own page: it has
// shown nothing before, so it is as new as one made here; it goes as the loader's would.
Item {
    id: host
    property var page: ({})
    property var colors
    property bool active: true
    objectName: "page:" + (page.screen || "")

    readonly property string pageKey: page.key || page.screen || ""
    readonly property url screenUrl: AppWide.router.screenUrl(page.screen || "")
    property string loadedKey: ""
    property bool reloading: false
    // The page taken from the spares, while it shows.
    property Item taken: null
    // Set once the host is made. Where a spare waits, the loader waits for it to be taken
    // first; elsewhere it makes its page as the host is made.
    property bool settled: false
    onPageKeyChanged: {
        if (host.loadedKey === host.pageKey) return
        if (host.taken) {
            host.drop()
            host.takeSpare()
            return
        }
        // Another screen loads anew by itself; the same screen is made again here (or taken
        // from the spares while the loader's page is gone).
        if (loader.item && String(host.screenUrl) === String(loader.source)) {
            reloading = true
            host.takeSpare()
            reloading = false
        }
    }
    onActiveChanged: {
        if (!host.active) host.drop()
        else host.takeSpare()
    }
    Component.onCompleted: {
        host.takeSpare()
        host.settled = true
    }

    function dress(item: Item) {
        host.loadedKey = host.pageKey
        if (item.objectName === "") item.objectName = host.page.key || host.page.screen || ""
        if (item.hasOwnProperty("args")) item.args = host.page.args
        if (item.hasOwnProperty("screen")) item.screen = host.page.screen || ""
        if (item.hasOwnProperty("location")) item.location = host.page.location || ""
        if (item.hasOwnProperty("pushed")) item.pushed = !!host.page.pushed
    }
    function takeSpare() {
        if (!host.active || host.taken || loader.item) return
        const item = ScreenSpares.take(host.screenUrl, host)
        if (!item) return
        host.taken = item
        host.fitTaken()
        host.dress(item)
    }
    // A taken page keeps the size it was made at until the host has one (a host just made is
    // sized once it is placed): it is laid out once, at the size it shows at, not at none first.
    function fitTaken() {
        if (host.taken && host.width > 0 && host.height > 0) host.taken.anchors.fill = host
    }
    onWidthChanged: host.fitTaken()
    onHeightChanged: host.fitTaken()
    function drop() {
        if (!host.taken) return
        const item = host.taken
        host.taken = null
        ScreenSpares.discard(item)
    }

    Rectangle {
        anchors.fill: parent
        color: host.colors ? host.colors.background : Theme.scheme.surface
        visible: host.active
    }
    Loader {
        id: loader
        anchors.fill: parent
        active: host.active && !host.reloading && !host.taken
                && (host.settled || !ScreenSpares.holds(host.screenUrl))
        source: host.active ? host.screenUrl : ""
        onLoaded: host.dress(item)
    }
}
