import QtQuick
import Orlind.Controls
import Orlind.Safety

// The snack bar of the safety flows, over every screen: it outlives the page
// that started a flow (a report sent closes its page). A new message replaces
// the one shown.
SnackBar {
    id: snack
    readonly property var services: SafetyState.safetyScreenServices
    objectName: services && services.snackKey.length > 0 ? services.snackKey : "safety-snack"
    text: services ? services.snackText : ""
    function show() { snack.open(); hideTimer.restart() }
    Connections {
        target: snack.services
        function onSnackShown() { snack.show() }
        function onSnackCleared() { hideTimer.stop(); snack.close() }
    }
    Timer {
        id: hideTimer
        interval: 4000
        onTriggered: if (snack.services) snack.services.clearSnack()
    }
}
