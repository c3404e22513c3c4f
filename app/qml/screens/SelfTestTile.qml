import QtQuick
import QtQuick.Templates as T
import Orlind.Base
import Orlind.Design
import Orlind.Controls
import Orlind.App

// The settings row of the core's encryption self-test: checking, working (with the app's and
// the core's versions) or failed with its error. A press on the working row asks to copy its
// versions (what a report of a fault needs), a press on a failed one runs the check again; a
// long press on the working row shows or hides the call debugging tools.
T.ItemDelegate {
    id: tile
    // "checking", "ok" or "failed"
    property string state: "checking"
    property string coreVersion: ""
    property string appVersion: ""
    property string error: ""
    property var tools: AppState.callDebugTools
    function t(key) { return L10n && typeof L10n[key] === "string" ? L10n[key] : "" }
    objectName: tile.state === "ok" ? "selftest-ok" : tile.state === "failed" ? "selftest-failed" : "selftest-checking"
    implicitHeight: Math.max(56, content.implicitHeight + 16)
    implicitWidth: 360
    // The line of the versions, as the subtitle reads it.
    readonly property string versions: L10n && tile.state === "ok"
                                       ? "Orlind " + tile.appVersion + " · " + L10n.live.format("coreVersion", [tile.coreVersion]) : ""
    signal copyAsked(string text)
    signal retryAsked()
    onClicked: {
        if (tile.state === "ok") tile.copyAsked(tile.versions)
        else if (tile.state === "failed") tile.retryAsked()
    }
    onPressAndHold: if (tile.state === "ok" && tile.tools) tile.tools.toggle()
    // While the check runs there is nothing to press.
    hoverEnabled: tile.state !== "checking"
    focusPolicy: tile.state !== "checking" ? Qt.StrongFocus : Qt.NoFocus
    Accessible.role: tile.state !== "checking" ? Accessible.Button : Accessible.StaticText
    Accessible.name: title.text
    background: Rectangle {
        radius: Theme.tokens.listTileRadius
        color: tile.state === "checking" ? "transparent"
             : tile.pressed ? Design.alpha(Theme.scheme.onSurface, 0.08)
             : tile.hovered ? Theme.tokens.hoverColor : "transparent"
    }

    Row {
        id: content
        anchors.verticalCenter: parent.verticalCenter
        x: 16
        width: parent.width - 32
        spacing: 16
        Item {
            width: 24; height: 24
            anchors.verticalCenter: parent.verticalCenter
            Rectangle {
                // A small spinner while the check runs.
                visible: tile.state === "checking"
                anchors.centerIn: parent
                width: 18; height: 18; radius: 9
                color: "transparent"
                border.width: 2
                border.color: Theme.scheme.primary
                RotationAnimator on rotation { from: 0; to: 360; duration: 1000; loops: Animation.Infinite; running: tile.state === "checking" && tile.visible }
                Rectangle { width: 6; height: 6; radius: 3; color: Theme.scheme.surface; anchors.horizontalCenter: parent.horizontalCenter; y: -2 }
            }
            Image {
                objectName: "selftest-icon"
                visible: tile.state !== "checking"
                anchors.fill: parent
                sourceSize.width: 24; sourceSize.height: 24
                source: "image://icon/chats/icons/" + (tile.state === "ok" ? "shield" : "error_outline") + "?color="
                        + (tile.state === "ok" ? Theme.scheme.primary : Theme.scheme.error).toString().substring(1)
            }
        }
        Column {
            width: parent.width - 24 - 16
            anchors.verticalCenter: parent.verticalCenter
            WholeWords {
                id: title
                objectName: "selftest-title"
                maxWidth: parent.width
                style: Theme.text.bodyLarge
                color: tile.state === "failed" ? Theme.scheme.error : Theme.scheme.onSurface
                text: !L10n ? "" : tile.state === "ok" ? tile.t("encryptionWorksShort")
                      : tile.state === "failed" ? L10n.live.format("encryptionFailed", [tile.error]) : tile.t("encryptionChecking")
            }
            WholeWords {
                objectName: "selftest-subtitle"
                visible: tile.state === "ok"
                maxWidth: parent.width
                style: Theme.text.bodyMedium
                color: Theme.scheme.onSurfaceVariant
                text: tile.versions
            }
        }
    }
}
