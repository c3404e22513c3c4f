import QtQuick
import Orlind.Design

// The shell's colours, taken from the theme's colour scheme.
// QML reads a property named "on" + capital as a signal handler, hence "textOn...".
QtObject {
    property bool dark: Theme.dark
    readonly property color background: Theme.scheme.surface
    readonly property color textOnBackground: Theme.scheme.onSurface
    readonly property color surface: Theme.scheme.surfaceContainer
    readonly property color textOnSurface: Theme.scheme.onSurface
    readonly property color textOnSurfaceVariant: Theme.scheme.onSurfaceVariant
    readonly property color primary: Theme.scheme.primary
    readonly property color textOnPrimary: Theme.scheme.onPrimary
    readonly property color outlineVariant: Theme.scheme.outlineVariant
    readonly property color navigationRail: Theme.tokens.railBackground
    readonly property color tabBar: Theme.scheme.surface
}
