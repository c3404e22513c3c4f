import QtQuick
import Orlind.Base

// Keeps the window out of captures while it is shown and `active`: it holds a
// demand of the app-wide secure demand and gives it back when it goes. The
// content is shown unchanged.
Item {
    id: scope
    property bool active: true
    // The demand, read once when the scope appears; a test may give its own.
    property var demand: AppWide.secureDemand
    property var _hold: null
    default property alias content: inner.data

    function _sync() {
        if (active && !_hold && demand) {
            _hold = demand.hold()
        } else if (!active && _hold) {
            _hold.release()
            _hold = null
        }
    }
    Component.onCompleted: _sync()
    onActiveChanged: _sync()
    Component.onDestruction: if (_hold) _hold.release()

    Item {
        id: inner
        anchors.fill: parent
    }
}
