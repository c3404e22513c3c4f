pragma ComponentBehavior: Bound
import QtQuick
import "Tabs.js" as Tabs
import Orlind.Base

// The narrow layout's tab bar at the bottom.
Rectangle {
    id: bar
    objectName: "tab-bar"
    property int selectedIndex: 0
    property bool large: false
    property var colors
    property real bottomInset: 0
    function labelFor(key) { return L10n && typeof L10n[key] === "string" ? L10n[key] : "" }
    signal tabTapped(int index)

    height: (large ? 60 : 52) + bottomInset
    // Follows the theme's own 200 ms blend, in step with the page above it.
    color: colors.tabBar

    Rectangle {
        anchors.top: parent.top
        width: parent.width
        height: 0.5
        color: bar.colors.outlineVariant
        opacity: 0.5
    }
    Row {
        anchors.top: parent.top
        width: parent.width
        height: bar.large ? 60 : 52
        Repeater {
            model: Tabs.tabs.length
            delegate: NavTab {
                required property int index
                width: bar.width / Tabs.tabs.length
                height: parent.height
                tabInfo: Tabs.tabs[index]
                selected: index === bar.selectedIndex
                large: bar.large
                colors: bar.colors
                label: bar.labelFor(Tabs.tabs[index].labelKey)
                onActivated: bar.tabTapped(index)
            }
        }
    }
}
