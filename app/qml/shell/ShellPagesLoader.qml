import QtQuick

// The shell's page stack while the loader is active.
Loader {
    id: loader
    property var pages: []
    property var colors

    sourceComponent: ShellPageStack {}
    // The stack is made with neither, then follows the loader's.
    Binding { target: loader.item; property: "colors"; value: loader.colors }
    Binding { target: loader.item; property: "pages"; value: loader.pages }
}
