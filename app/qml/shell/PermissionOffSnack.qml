import QtQuick
import Orlind.Base
import Orlind.Controls

// The permission-off message over every screen: what the app has no access to,
// for three seconds, with the way to the system's settings. A new message
// replaces the one shown and starts its time again.
SnackBar {
    id: snack
    function t(key) { return L10n && typeof L10n[key] === "string" ? L10n[key] : "" }
    objectName: "permission-off"
    // The holder; a test may give its own.
    property var permissions: AppWide.appPermissions
    readonly property int serial: permissions ? permissions.offSerial : 0
    // The lock screen covers every screen, this message too.
    readonly property bool covered: AppWide.appLock ? AppWide.appLock.locked : false
    readonly property bool wanted: permissions ? permissions.offShown : false
    onCoveredChanged: if (covered && permissions) permissions.dismissPermissionOff()

    text: permissions && permissions.offTextKey.length > 0 && L10n
          ? L10n[permissions.offTextKey] : ""
    actionText: snack.t("settings")
    function showCurrent() { if (permissions && permissions.offShown && !covered) { open(); hideTimer.restart() } }
    onSerialChanged: showCurrent()
    // Made while a message is up (the app makes this at the first one): that one shows, too.
    Component.onCompleted: showCurrent()
    onWantedChanged: if (!wanted) { hideTimer.stop(); close() }
    onActionTriggered: {
        permissions.openSettings()
        permissions.dismissPermissionOff()
    }

    Timer {
        id: hideTimer
        interval: 3000
        onTriggered: if (snack.permissions) snack.permissions.dismissPermissionOff()
    }
}
