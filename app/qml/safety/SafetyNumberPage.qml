import QtQuick
import Orlind.Base
import Orlind.Design
import Orlind.Controls
import Orlind.Safety

// The security code of a one-to-one chat: compare it with the peer, mark the
// peer verified or clear the mark. The state object decides; this draws it.
Rectangle {
    id: page
    color: Theme.tokens.scaffoldBackground
    property var args: ({})
    readonly property string chatId: args && args.chatId ? args.chatId : ""
    readonly property bool rtl: Application.layoutDirection === Qt.RightToLeft
    readonly property string name: PhoneFormat.bidi(number.name, rtl)
    readonly property real buttonHeight: Theme.simpleMode ? 64 : 52
    function hex(c) { return c.toString().substring(1) }
    function icon(n, c) { return "image://icon/chats/icons/" + n + "?color=" + hex(c) }
    function t(key) { return Texts.text(L10n, key) }
    function fmt(key, a) { return L10n ? L10n.live.format(key, a) : "" }

    SafetyNumberState {
        id: number
        chatId: page.chatId
        fromChat: !!(page.args && page.args.fromChat)
        onSnack: (key) => { snack.text = page.t(key); snack.open() }
    }

    AppBar {
        id: bar
        anchors.top: parent.top
        width: parent.width
        title: page.t("safetyNumberTitle")
        leading: [
            BackButton {
                id: safetyBackButton
                objectName: "safety-back"
                icon.source: page.icon("arrow_back", Theme.scheme.onSurface)
                onClicked: number.back()
                AppToolTip { visible: safetyBackButton.hovered; text: page.t("back") }
            }
        ]
    }

    Flickable {
        id: flick
        anchors.top: bar.bottom
        anchors.bottom: parent.bottom
        width: parent.width
        contentHeight: list.height + 24
        clip: true
        Column {
            id: list
            objectName: "safety-number-page"
            width: Math.min(560, flick.width)
            x: (flick.width - width) / 2
            topPadding: 16
            spacing: 16

            SafetyBadge {
                objectName: "safety-verified-badge"
                visible: number.state === "verified"
                x: 16
                width: parent.width - 32
                large: true
                iconName: "shield"
                text: page.t("safetyNumberVerified")
                fill: Theme.scheme.primaryContainer
                ink: Theme.scheme.onPrimaryContainer
            }
            SafetyBadge {
                objectName: "safety-broken-badge"
                visible: number.state === "broken"
                x: 16
                width: parent.width - 32
                iconName: "gpp_maybe"
                text: page.fmt("noticeVerificationBroken", [page.name])
                fill: Theme.scheme.errorContainer
                ink: Theme.scheme.onErrorContainer
            }

            Row {
                objectName: "safety-checking"
                visible: number.refreshing
                x: 16
                spacing: 8
                LoadingIndicator { width: 18; height: 18; anchors.verticalCenter: parent.verticalCenter }
                Text {
                    text: page.t("safetyNumberChecking")
                    font: Theme.text.bodyMedium
                    color: Theme.scheme.onSurfaceVariant
                }
            }
            Row {
                objectName: "safety-stale"
                visible: !number.refreshing && number.stale
                x: 16
                width: parent.width - 32
                spacing: 8
                Image {
                    source: page.icon("cloud_off", Theme.scheme.onSurfaceVariant)
                    width: 18; height: 18
                    sourceSize.width: 18; sourceSize.height: 18
                }
                Text {
                    width: parent.width - 26
                    text: page.t("safetyNumberStale")
                    font: Theme.text.bodyMedium
                    color: Theme.scheme.onSurfaceVariant
                    wrapMode: Text.WordWrap
                }
            }
            Text {
                objectName: "safety-failed"
                visible: !number.hasNumber && number.failed
                x: 16
                width: parent.width - 32
                text: page.t("errServer")
                font: Theme.text.bodyLarge
                color: Theme.scheme.error
                wrapMode: Text.WordWrap
            }
            Text {
                objectName: "safety-unavailable"
                visible: number.hasNumber && !number.available
                x: 16
                width: parent.width - 32
                text: page.t("safetyNumberUnavailable")
                font: Theme.text.bodyLarge
                color: Theme.scheme.onSurfaceVariant
                wrapMode: Text.WordWrap
            }

            Card {
                objectName: "safety-digits"
                visible: number.available
                width: parent.width
                height: grid.height + 2 * (marginV + padding)
                SafetyDigitGrid {
                    id: grid
                    width: list.width - 2 * (Theme.tokens.cardMarginH + 16)
                    groups: number.groups
                    columnsFor: (w, g) => number.columnsFor(w, g)
                }
            }
            Row {
                visible: number.available
                x: 16
                width: parent.width - 32
                spacing: 8
                TextButton {
                    objectName: "safety-copy"
                    text: page.t("safetyNumberCopy")
                    onClicked: number.copy()
                    anchors.verticalCenter: parent.verticalCenter
                }
                Text {
                    textFormat: Text.PlainText
                    objectName: "safety-devices"
                    anchors.verticalCenter: parent.verticalCenter
                    text: page.fmt("safetyNumberDevices", [number.ownDevices, number.peerDevices])
                    font: Theme.text.bodyMedium
                    color: Theme.scheme.onSurfaceVariant
                }
            }

            Text {
                textFormat: Text.PlainText
                objectName: "safety-explain"
                x: 16
                width: parent.width - 32
                text: page.fmt("safetyNumberExplain", [page.name])
                font: Theme.text.bodyMedium
                color: Theme.scheme.onSurfaceVariant
                wrapMode: Text.WordWrap
            }

            FilledButton {
                objectName: "safety-mark-verified"
                visible: number.available && number.state !== "verified"
                x: 16
                width: parent.width - 32
                height: page.buttonHeight
                text: page.t("safetyNumberMarkVerified")
                enabled: number.canMark
                onClicked: number.markVerified()
            }
            OutlinedButton {
                objectName: "safety-clear"
                visible: number.available && number.state === "verified"
                x: 16
                width: parent.width - 32
                height: page.buttonHeight
                text: page.t("safetyNumberClear")
                enabled: !number.busy
                onClicked: number.clear()
            }
            // A changed code can be cleared too, with or without a code to show.
            TextButton {
                objectName: "safety-clear"
                visible: number.state === "broken"
                x: 16
                width: parent.width - 32
                height: page.buttonHeight
                text: page.t("safetyNumberClear")
                enabled: !number.busy
                onClicked: number.clear()
            }
        }
    }

    SnackBar {
        id: snack
        objectName: "safety-snack"
        Timer { running: snack.visible; interval: 3000; onTriggered: snack.close() }
    }
}
