import QtQuick
// QML reads a property named "on" + capital as a signal handler, hence "textOn...".

// The shell's colours in light and dark.
QtObject {
    property bool dark: false
    readonly property color background: dark ? "#121316" : "#FFFFFF"
    readonly property color textOnBackground: dark ? "#E3E2E6" : "#1B1B1F"
    readonly property color surface: dark ? "#1B1B1F" : "#F7F8FC"
    readonly property color textOnSurface: dark ? "#E3E2E6" : "#1B1B1F"
    readonly property color textOnSurfaceVariant: dark ? "#C4C6D0" : "#44474F"
    readonly property color primary: dark ? "#AFC6FF" : "#2F5DBE"
    readonly property color textOnPrimary: dark ? "#0B2D6A" : "#FFFFFF"
    readonly property color outlineVariant: dark ? "#44474F" : "#C4C6D0"
    readonly property color navigationRail: surface
}
