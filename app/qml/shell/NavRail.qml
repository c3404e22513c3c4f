pragma ComponentBehavior: Bound
import QtQuick
import "Tabs.js" as Tabs
import Orlind.Base

// The wide layout's navigation rail.
Rectangle {
    id: rail
    objectName: "nav-rail"
    property int selectedIndex: 0
    property bool large: false
    property var colors
    function labelFor(key) { return L10n && typeof L10n[key] === "string" ? L10n[key] : "" }
    signal tabTapped(int index)

    width: 72
    // Follows the theme's own 200 ms blend, in step with the pages beside it.
    color: colors.navigationRail

    Column {
        anchors.top: parent.top
        anchors.topMargin: 8
        width: parent.width
        Repeater {
            model: Tabs.tabs.length
            delegate: NavTab {
                required property int index
                width: rail.width
                height: rail.large ? 64 : 56
                tabInfo: Tabs.tabs[index]
                selected: index === rail.selectedIndex
                large: rail.large
                colors: rail.colors
                label: rail.labelFor(Tabs.tabs[index].labelKey)
                onActivated: rail.tabTapped(index)
            }
        }
    }
}
