pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Templates as T
import Orlind.Base
import Orlind.Design
import Orlind.Controls
import Orlind.Settings

// Account protection: the registration PIN, the moves and sign-ins that wait,
// how an account moves to a new phone, and the recent attempts.
Rectangle {
    id: page
    objectName: "account-security-page"
    property var args: ({})
    property var security: AppWide.accountSecurity
    readonly property bool pinOn: security ? security.pinSet : false
    readonly property var recoveries: security ? security.recoveries : []
    readonly property var notices: security ? security.notices : []
    property int _removeTicket: 0
    color: Theme.tokens.scaffoldBackground
    function hex(c) { return c.toString().substring(1) }
    function showSnack(text) { if (SettingsState.accountSecurityAlerts) SettingsState.accountSecurityAlerts.announce(text) }

    Component.onCompleted: if (security) security.refresh()
    Connections {
        target: page.security
        function onFinished(ticket, ok) {
            if (ticket !== page._removeTicket) return
            page._removeTicket = 0
            page.showSnack(Texts.text(L10n, ok ? "g1PinRemoved" : "g1Error"))
        }
    }

    AppBar {
        id: bar
        anchors.top: parent.top
        width: parent.width
        title: Texts.text(L10n, "g1SecurityTitle")
        leading: [
            BackButton {
                objectName: "security-back"
                onClicked: AppWide.router.go("/settings")
            }
        ]
    }

    OverlayShield {
        anchors.top: bar.bottom
        anchors.bottom: parent.bottom
        width: parent.width

        Flickable {
            id: flick
            objectName: "security-list"
            anchors.fill: parent
            contentHeight: list.implicitHeight + 32
            clip: true
            // Pulled down past the top: load again.
            onDragEnded: if (contentY < -64 && page.security) page.security.refresh()

            Column {
                id: list
                x: (parent.width - width) / 2
                y: 8
                width: Math.min(640, flick.width) - 32
                spacing: 16

                Text {
                    objectName: "security-error"
                    visible: page.security ? page.security.loadFailed : false
                    textFormat: Text.PlainText
                    width: parent.width
                    wrapMode: Text.Wrap
                    font: Theme.text.bodyMedium
                    color: Theme.scheme.error
                    text: Texts.text(L10n, "g1Error")
                }
                Repeater {
                    model: page.recoveries
                    delegate: RecoveryAlertCard {
                        required property var modelData
                        width: list.width
                        item: modelData
                    }
                }

                // The PIN's state and its buttons.
                Rectangle {
                    objectName: "g1-pin-card"
                    width: parent.width
                    implicitHeight: pinColumn.implicitHeight + 32
                    radius: 16
                    color: Theme.scheme.surfaceContainerLow
                    Column {
                        id: pinColumn
                        x: 16
                        y: 16
                        width: parent.width - 32
                        spacing: 12
                        Row {
                            spacing: 12
                            Image {
                                width: 28; height: 28; sourceSize.width: 28; sourceSize.height: 28
                                source: "image://icon/chats/icons/" + (page.pinOn ? "check_circle" : "shield") + "?color="
                                        + page.hex(page.pinOn ? Theme.scheme.primary : Theme.scheme.onSurfaceVariant)
                            }
                            Text {
                                objectName: "g1-pin-state"
                                textFormat: Text.PlainText
                                anchors.verticalCenter: parent.verticalCenter
                                font: Theme.text.titleMedium
                                color: Theme.scheme.onSurface
                                text: Texts.text(L10n, page.pinOn ? "g1PinOn" : "g1PinOff")
                            }
                        }
                        Text {
                            textFormat: Text.PlainText
                            width: parent.width
                            wrapMode: Text.Wrap
                            font: Theme.text.bodyMedium
                            color: Theme.scheme.onSurfaceVariant
                            text: Texts.text(L10n, "g1PinExplainDesktop")
                        }
                        FilledButton {
                            objectName: "g1-set-pin"
                            width: parent.width
                            height: 56
                            text: Texts.text(L10n, page.pinOn ? "g1ChangePin" : "g1SetPin")
                            onClicked: AppWide.router.go("/settings/security/pin")
                        }
                        OutlinedButton {
                            objectName: "g1-remove-pin"
                            visible: page.pinOn
                            width: parent.width
                            height: 56
                            enabled: page._removeTicket === 0
                            text: Texts.text(L10n, "g1RemovePin")
                            onClicked: removeDialog.open()
                        }
                    }
                }

                Text {
                    textFormat: Text.PlainText
                    width: parent.width
                    wrapMode: Text.Wrap
                    font: Theme.text.titleSmall
                    color: Theme.scheme.primary
                    text: Texts.text(L10n, "g1HowTitle")
                }
                Text {
                    objectName: "g1-how-text"
                    textFormat: Text.PlainText
                    width: parent.width
                    wrapMode: Text.Wrap
                    font: Theme.text.bodyMedium
                    color: Theme.scheme.onSurface
                    text: Texts.text(L10n, "g1HowText")
                }
                Row {
                    objectName: "system-update-note"
                    width: parent.width
                    spacing: 12
                    Image {
                        width: 24; height: 24; sourceSize.width: 24; sourceSize.height: 24
                        source: "image://icon/chats/icons/security_update_warning?color=" + page.hex(Theme.scheme.onSurfaceVariant)
                    }
                    Text {
                        textFormat: Text.PlainText
                        width: parent.width - 36
                        wrapMode: Text.Wrap
                        font: Theme.text.bodySmall
                        color: Theme.scheme.onSurfaceVariant
                        text: Texts.text(L10n, "systemUpdateNoLinksDesktop")
                    }
                }

                Text {
                    objectName: "g1-recent-title"
                    visible: page.notices.length > 0
                    textFormat: Text.PlainText
                    width: parent.width
                    font: Theme.text.titleSmall
                    color: Theme.scheme.primary
                    text: Texts.text(L10n, "g1RecentTitle")
                }
                Repeater {
                    model: page.notices
                    delegate: Row {
                        id: noticeRow
                        required property var modelData
                        required property int index
                        objectName: "g1-notice-" + index
                        width: list.width
                        spacing: 16
                        Image {
                            anchors.verticalCenter: parent.verticalCenter
                            width: 24; height: 24; sourceSize.width: 24; sourceSize.height: 24
                            source: "image://icon/chats/icons/" + SecurityTexts.noticeIcon(noticeRow.modelData.kind)
                                    + "?color=" + page.hex(Theme.scheme.onSurfaceVariant)
                        }
                        Column {
                            width: parent.width - 40
                            Text {
                                objectName: noticeRow.objectName + "-text"
                                textFormat: Text.PlainText
                                width: parent.width
                                wrapMode: Text.Wrap
                                font: Theme.text.bodyLarge
                                color: Theme.scheme.onSurface
                                text: SecurityTexts.noticeText(L10n, noticeRow.modelData)
                            }
                            Text {
                                textFormat: Text.PlainText
                                width: parent.width
                                font: Theme.text.bodySmall
                                color: Theme.scheme.onSurfaceVariant
                                text: SecurityTexts.date(L10n, noticeRow.modelData.atMs)
                            }
                        }
                    }
                }
            }
        }
    }

    AppDialog {
        id: removeDialog
        width: Math.min(page.width - 48, 400)
        closePolicy: T.Popup.CloseOnEscape | T.Popup.CloseOnPressOutside
        contentItem: Text {
            objectName: "g1-remove-pin-dialog"
            textFormat: Text.PlainText
            text: Texts.text(L10n, "g1RemovePinConfirmDesktop")
            font: Theme.text.bodyMedium
            color: Theme.scheme.onSurfaceVariant
            wrapMode: Text.Wrap
        }
        footer: Row {
            layoutDirection: Qt.RightToLeft
            spacing: 8
            padding: 16
            FilledButton {
                objectName: "g1-remove-pin-confirm"
                text: Texts.text(L10n, "g1RemovePin")
                onClicked: {
                    removeDialog.close()
                    if (page.security) page._removeTicket = page.security.startRemovePin()
                }
            }
            TextButton {
                text: Texts.text(L10n, "cancel")
                onClicked: removeDialog.close()
            }
        }
    }
}
