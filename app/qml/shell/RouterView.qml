pragma ComponentBehavior: Bound
import QtQuick
import Orlind.Base

// The router's output: the shell with its own page stack, and pages of the
// root stack above it (they cover the rail and the tab bar).
Item {
    id: view
    property var colors
    property real textScale: 1.0
    property bool simpleMode: false
    // The shell's layout rules.
    required property var shellRules

    readonly property var pages: AppWide.router.pages
    readonly property bool hasShell: AppWide.router.hasShell

    AdaptiveShell {
        id: shell
        anchors.fill: parent
        visible: view.hasShell
        location: AppWide.router.shellLocation
        colors: view.colors
        simpleMode: view.simpleMode
        rules: view.shellRules
        pages: AppWide.router.shellPages
    }

    Repeater {
        model: view.pages
        delegate: RoutePage {
            anchors.fill: parent
            colors: view.colors
            visible: !page.inShell && index === view.pages.count - 1
            active: !page.inShell
        }
    }
}
