import QtQuick

// One app-wide host: an overlay layer that can cover or decorate the screens
// inside it. Its content is whatever is nested in it.
Item {
    anchors.fill: parent
}
