import QtQuick
import Orlind.App

// The router's output: the shell with its own page stack, and pages of the
// root stack above it (they cover the rail and the tab bar).
Item {
    id: view
    property var colors
    property real textScale: 1.0
    property bool simpleMode: false

    readonly property var pages: AppState.router.pages
    readonly property int firstRootAbove: {
        // index of the first outside-the-shell page that lies above a shell page
        for (let i = 0; i < pages.length; ++i) if (!pages[i].inShell) return i
        return pages.length
    }
    readonly property bool hasShell: pages.length > 0 && pages[0].inShell

    AdaptiveShell {
        id: shell
        anchors.fill: parent
        visible: view.hasShell
        location: AppState.router.shellLocation
        colors: view.colors
        simpleMode: view.simpleMode
        pages: view.pages.filter(p => p.inShell)
    }

    Repeater {
        model: view.pages.length
        delegate: PageHost {
            required property int index
            anchors.fill: parent
            page: view.pages[index]
            colors: view.colors
            visible: !page.inShell && index === view.pages.length - 1
            active: !page.inShell
        }
    }
}
