import QtQuick

// A screen with nothing on it yet; the page host names it by its route.
Item {
    property var args: ({})
}
