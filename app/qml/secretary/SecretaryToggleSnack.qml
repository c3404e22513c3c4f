import QtQuick
import Orlind.Controls
import Orlind.Secretary

// The outcome of a duty switch started from a page without a notice of its own, over
// every screen (the page may be gone by then). It does not persist.
SnackBar {
    id: snack
    objectName: "secretary-toggle-message"
    text: duty.message
    actionText: duty.messageAction
    onActionTriggered: { snack.close(); duty.runMessageAction() }
    // The key on the bar itself, which the window's items can be searched for.
    Component.onCompleted: snack.bar.objectName = snack.objectName

    SecretaryDutyModel {
        id: duty
        onMessageShown: { snack.open(); hideTimer.restart() }
    }
    Timer {
        id: hideTimer
        interval: 6000
        onTriggered: { snack.close(); duty.hideMessage() }
    }
}
