import QtQuick
import Orlind.Base
import Orlind.Controls
import Orlind.Profile

// "Profile saved" over every screen after the edit page saved and went back:
// the page itself is gone by then. Dismissed by the usual time-out.
SnackBar {
    id: snack
    function t(key) { return L10n && typeof L10n[key] === "string" ? L10n[key] : "" }
    objectName: "profile-saved-snack"
    property var services: ProfileState.profileFormServices
    text: snack.t("profileSaved")
    function show() { snack.open(); hideTimer.restart() }
    Connections {
        target: snack.services
        function onSavedNotice() { snack.show() }
    }
    Timer {
        id: hideTimer
        interval: 3000
        onTriggered: snack.close()
    }
}
