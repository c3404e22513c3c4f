import QtQuick
import Orlind.Base
import Orlind.Controls
import Orlind.Meetings

// The word a closing page leaves for the screen it sends the person to, over every screen:
// the page that said it is gone by the time it shows. A new word replaces the one shown.
SnackBar {
    id: snack
    objectName: "landing-notice"
    text: L10n && notice.key.length > 0 ? Texts.text(L10n, notice.key) : ""
    // The key on the bar itself, which the window's items can be searched for.
    Component.onCompleted: snack.bar.objectName = snack.objectName

    LandingNoticeModel {
        id: notice
        onShown: { snack.open(); hideTimer.restart() }
    }
    Timer {
        id: hideTimer
        interval: 4000
        onTriggered: snack.close()
    }
}
