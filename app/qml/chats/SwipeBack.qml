import QtQuick

// A swiped message springing back over 180 ms; its swipe makes it at the first drag.
NumberAnimation {
    property: "dx"
    to: 0
    duration: 180
}
