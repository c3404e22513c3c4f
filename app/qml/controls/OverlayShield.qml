import QtQuick
import Orlind.Base

// Asks the platform to hide other applications' overlays over the window while
// it is shown (screens with confirm buttons); the content is shown unchanged.
Item {
    id: shield
    // The guard, read once when the shield appears; a test may give its own.
    property var guard: AppWide.overlayGuard
    property var _hold: null
    default property alias content: inner.data

    Component.onCompleted: if (guard) _hold = guard.hold()
    Component.onDestruction: if (_hold) _hold.release()

    Item {
        id: inner
        anchors.fill: parent
    }
}
