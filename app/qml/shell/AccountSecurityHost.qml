pragma ComponentBehavior: Bound
import QtQuick
import Orlind.Base
import Orlind.Design
import Orlind.Controls
import Orlind.Settings

// Over every screen: the alert of a move or a sign-in elsewhere that waits,
// or the banner of an attempt on another phone. What to raise is the alerts
// model's decision; this draws it. The state is asked again whenever the app
// comes back to the front.
Item {
    id: host
    objectName: "AccountSecurityHost"
    anchors.fill: parent
    default property alias content: inner.data
    property var alerts: SettingsState.accountSecurityAlerts
    readonly property string mode: alerts ? alerts.mode : ""

    property int appState: Application.state
    onAppStateChanged: if (appState === Qt.ApplicationActive && alerts) alerts.resumed()

    Item {
        id: inner
        anchors.fill: parent
    }

    // The banner of an attempt, at the top; made while it shows.
    ComponentSlot {
        anchors.fill: parent
        active: host.mode === "banner"
        component: Component {
            Rectangle {
                id: banner
                objectName: "g1-attempt-banner"
                x: 8
                y: 8
                width: parent.width - 16
                height: bannerColumn.implicitHeight + 24
                radius: 16
                color: Theme.scheme.secondaryContainer
                readonly property bool pinOn: host.alerts ? host.alerts.pinOn : false
                Column {
                    id: bannerColumn
                    x: 16
                    y: 12
                    width: parent.width - 32
                    spacing: 8
                    Row {
                        width: parent.width
                        spacing: 12
                        Image {
                            width: 24; height: 24; sourceSize.width: 24; sourceSize.height: 24
                            source: "image://icon/chats/icons/shield?color=" + Theme.scheme.onSecondaryContainer.toString().substring(1)
                        }
                        Text {
                            objectName: "g1-attempt-text"
                            textFormat: Text.PlainText
                            width: parent.width - 36
                            wrapMode: Text.Wrap
                            font: Theme.text.bodyMedium
                            color: Theme.scheme.onSecondaryContainer
                            text: Texts.text(L10n, banner.pinOn ? "g1AttemptBanner" : "g1AttemptBannerNoPin")
                        }
                    }
                    Row {
                        anchors.right: parent.right
                        spacing: 8
                        TextButton {
                            objectName: "g1-attempt-details"
                            text: Texts.text(L10n, banner.pinOn ? "g1Details" : "g1SetPin")
                            onClicked: { host.alerts.closeBanner(); AppWide.router.go("/settings/security") }
                        }
                        FilledButton {
                            objectName: "g1-attempt-ok"
                            tonal: true
                            text: Texts.text(L10n, "ok")
                            onClicked: host.alerts.closeBanner()
                        }
                    }
                }
            }
        }
    }

    // The alert of a pending move or sign-in, over the whole window.
    Rectangle {
        id: overlay
        objectName: "g1-recovery-overlay"
        visible: host.mode === "overlay"
        anchors.fill: parent
        color: Qt.rgba(0, 0, 0, 0.54)
        property string blocked: ""
        readonly property var item: host.alerts ? host.alerts.item : ({})
        // Nothing beneath can be reached while it shows.
        MouseArea { anchors.fill: parent; acceptedButtons: Qt.AllButtons; hoverEnabled: true; onWheel: (w) => w.accepted = true }
        ComponentSlot {
            anchors.fill: parent
            fill: true
            active: overlay.visible
            component: Component { OverlayShield {
                Flickable {
                    id: overlayFlick
                    anchors.fill: parent
                    contentHeight: Math.max(height, overlayColumn.implicitHeight + 48)
                    clip: true
                    Column {
                        id: overlayColumn
                        x: (overlayFlick.width - width) / 2
                        y: Math.max(24, (overlayFlick.height - implicitHeight) / 2)
                        width: Math.min(480, overlayFlick.width - 32)
                        spacing: 16
                        RecoveryAlertCard {
                            width: parent.width
                            item: overlay.item
                            onDone: host.alerts.dismiss()
                        }
                        FilledButton {
                            objectName: "g1-its-me"
                            visible: overlay.item.loginApproval !== true
                            tonal: true
                            width: parent.width
                            height: 56
                            text: Texts.text(L10n, "g1ItsMe")
                            // The desktop's overlay guard lets every tap through.
                            onClicked: host.alerts.dismiss()
                        }
                        Text {
                            objectName: "overlay-tap-blocked"
                            visible: overlay.blocked.length > 0
                            textFormat: Text.PlainText
                            width: parent.width
                            horizontalAlignment: Text.AlignHCenter
                            wrapMode: Text.Wrap
                            color: "white"
                            text: overlay.blocked
                        }
                    }
                }
            } }
        }
    }

    // The snack bar is made at the first announcement and kept from then on.
    LazySlot {
        id: snackSlot
        component: Component { SnackBar { objectName: "security-snack" } }
    }
    Connections {
        target: host.alerts
        function onAnnounced(text) {
            const snack = snackSlot.make() as SnackBar
            snack.text = text
            snack.open()
            hideTimer.restart()
        }
    }
    Timer {
        id: hideTimer
        interval: 3000
        onTriggered: if (snackSlot.item) (snackSlot.item as SnackBar).close()
    }
}
