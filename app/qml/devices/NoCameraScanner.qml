import QtQuick

// The camera QR scanner of this platform: a computer has no camera to scan
// with, so it shows a black box and reports that there is none. A scanner
// covers its whole box, calls `code` with the first non-empty code it reads,
// and calls `noCamera` when the camera fails.
Rectangle {
    id: scanner
    signal code(string text)
    signal noCamera()
    color: "black"
    radius: 16
    // Reported once the scanner is up, from the event loop like a camera's failure.
    Timer { interval: 0; running: true; onTriggered: scanner.noCamera() }
}
