import QtQuick
import QtQuick.Templates as T
import Orlind.Base

// Hides everything beneath it while the app lock says locked and draws the
// lock screen over the whole window. What it hides stays alive, unchanged.
Item {
    id: host
    objectName: "AppLockHost"
    anchors.fill: parent
    default property alias content: inner.data
    readonly property bool locked: AppWide.appLock.locked
    // Whether a call's full page is drawn above the lock (the root view says): the back
    // action still reaches it.
    property bool callAbove: false
    // The lock follows the window it covers: out of sight or without the focus, the
    // app is away.
    readonly property QtObject hostWindow: Window.window
    onHostWindowChanged: AppWide.appLock.watchWindow(hostWindow)
    Component.onCompleted: AppWide.appLock.watchWindow(hostWindow)

    Item {
        id: inner
        objectName: "app-lock-content"
        anchors.fill: parent
        visible: !host.locked
        enabled: !host.locked
        Accessible.ignored: host.locked
    }
    Loader {
        id: overlay
        objectName: "app-lock"
        anchors.fill: parent
        active: host.locked
        // Taking the focus leaves a composer or search field beneath without it.
        focus: true
        onLoaded: focusLater.start()
        sourceComponent: AppLockScreen { lock: AppWide.appLock }
        Binding { target: overlay.item; property: "callAbove"; value: host.callAbove; when: overlay.item !== null }
        // Once the loading is over, from the event loop.
        Timer {
            id: focusLater
            interval: 0
            onTriggered: {
                const screen = overlay.item as Item
                if (screen && host.locked && !host.holds(screen, host.focused)) screen.forceActiveFocus()
            }
        }
    }
    // The lock screen blocks the shortcuts beneath only while it has the keyboard, so it
    // takes the focus back whenever something else took it while locked (a call card drawn
    // above the lock, clicked): once the card is gone, nothing of the screens beneath
    // answers keys again.
    readonly property Item focused: Window.activeFocusItem
    onFocusedChanged: if (locked && overlay.item) focusLater.restart()
    function holds(outer, item) {
        for (let i = item; i; i = i.parent) if (i === outer) return true
        return false
    }

    // Dialogs, sheets, menus, tool tips and snack bars are drawn in the window's
    // overlay, above every item: while locked it is neither drawn nor reachable (no
    // sheet is dragged open from an edge either). The overlay shows itself again
    // whenever a popup comes or goes, so each time it is hidden again. The popups
    // stay open, as they were, for after the unlock; an empty overlay shown then
    // lets every event through and hides itself at the next change.
    readonly property Item popups: T.Overlay.overlay
    function coverPopups() {
        if (!popups) return
        popups.enabled = !locked
        popups.visible = !locked
    }
    onLockedChanged: coverPopups()
    onPopupsChanged: coverPopups()
    Connections {
        target: host.popups
        function onVisibleChanged() { if (host.locked && host.popups.visible) host.popups.visible = false }
    }
}
