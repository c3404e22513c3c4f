import QtQuick
import QtQuick.Templates as T
import Orlind.Base
import Orlind.Design

// The settings row of the app lock: whether it is on, and the way to its page.
// `lock` is the app lock controller; a tap emits `open` and opens the lock's
// settings page through `openPage`, the router's.
T.ItemDelegate {
    id: tile
    objectName: "settings-app-lock"
    property var lock: AppWide.appLock
    readonly property bool on: lock ? lock.enabled : false
    signal open()
    function openPage() { if (AppWide.router) AppWide.router.openAppLock() }
    function t(key) { return L10n && typeof L10n[key] === "string" ? L10n[key] : "" }
    implicitHeight: Math.max(56, content.implicitHeight + 16)
    implicitWidth: 360
    onClicked: { tile.open(); tile.openPage() }
    // Announced as the hub's other rows are: its title, and whether the lock is on.
    Accessible.role: Accessible.ListItem
    Accessible.name: titleText.text
    Accessible.description: subtitleText.text
    background: Rectangle { color: tile.pressed ? Design.alpha(Theme.scheme.onSurface, 0.08) : "transparent" }

    Row {
        id: content
        anchors.verticalCenter: parent.verticalCenter
        x: 16
        width: parent.width - 32
        spacing: 16
        Canvas {
            // A padlock outline, closed while the lock is on.
            objectName: tile.on ? "app-lock-icon-closed" : "app-lock-icon-open"
            width: 24; height: 24
            anchors.verticalCenter: parent.verticalCenter
            property color ink: Theme.scheme.onSurfaceVariant
            property bool closed: tile.on
            onInkChanged: requestPaint()
            onClosedChanged: requestPaint()
            onPaint: {
                const c = getContext("2d")
                c.reset()
                c.strokeStyle = ink; c.lineWidth = 2
                c.beginPath()
                if (closed) { c.moveTo(7, 11); c.lineTo(7, 8); c.arc(12, 8, 5, Math.PI, 0); c.lineTo(17, 11) }
                else { c.moveTo(7, 11); c.lineTo(7, 8); c.arc(12, 8, 5, Math.PI, -0.2 * Math.PI) }
                c.stroke()
                c.beginPath(); c.roundedRect(4, 11, 16, 11, 3, 3); c.stroke()
            }
        }
        Column {
            width: parent.width - 24 - 16 - 24 - 16
            anchors.verticalCenter: parent.verticalCenter
            WholeWords {
                id: titleText
                objectName: "settings-app-lock-title"
                maxWidth: parent.width
                style: Theme.text.bodyLarge
                color: Theme.scheme.onSurface
                text: tile.t("appLock")
            }
            WholeWords {
                id: subtitleText
                objectName: "settings-app-lock-subtitle"
                maxWidth: parent.width
                style: Theme.text.bodyMedium
                color: Theme.scheme.onSurfaceVariant
                text: tile.t(tile.on ? "appLockOn" : "appLockOff")
            }
        }
        Text {
            textFormat: Text.PlainText
            anchors.verticalCenter: parent.verticalCenter
            font.pixelSize: 20
            color: Theme.scheme.onSurfaceVariant
            text: LayoutMirroring.enabled ? "\u2039" : "\u203A"
        }
    }
}
