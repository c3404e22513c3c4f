pragma ComponentBehavior: Bound
import QtQuick
import Orlind.Base
import Orlind.Design
import Orlind.Controls
import Orlind.Settings

// One pending move of the account or sign-in on another device, with the ways
// to stop it and, for a sign-in, to let it in. `item` is the state holder's
// entry; `done` follows a successful stop or approval. The success message is
// the security host's to show: the card goes with its item.
Rectangle {
    id: card
    objectName: "g1-recovery-alert"
    property var security: AppWide.accountSecurity
    property var item: ({})
    readonly property bool login: item.loginApproval === true
    property bool busy: false
    property string error: ""
    property string blocked: ""
    property int _ticket: 0
    signal done()
    function announce(text) { if (SettingsState.accountSecurityAlerts) SettingsState.accountSecurityAlerts.announceOnSuccess(_ticket, text) }
    implicitHeight: column.implicitHeight + 32
    radius: 16
    color: Theme.scheme.errorContainer

    function stop() {
        if (busy || !security) return
        busy = true
        error = ""
        _ticket = security.startCancelRecoveries()
        announce(Texts.text(L10n, "g1Stopped"))
    }
    function approve() {
        if (busy || !security) return
        // The desktop's overlay guard lets every tap through.
        busy = true
        error = ""
        blocked = ""
        _ticket = security.startApproveLogin(item.approvalId)
        announce(Texts.text(L10n, "loginApprovalLetIn"))
    }
    Connections {
        target: card.security
        function onFinished(ticket, ok) {
            if (ticket !== card._ticket) return
            card._ticket = 0
            card.busy = false
            if (!ok) { card.error = Texts.text(L10n, "g1Error"); return }
            card.done()
        }
    }

    Column {
        id: column
        x: 16
        y: 16
        width: parent.width - 32
        spacing: 12
        Row {
            width: parent.width
            spacing: 12
            Image {
                width: 24; height: 24; sourceSize.width: 24; sourceSize.height: 24
                source: "image://icon/chats/icons/gpp_maybe?color=" + Theme.scheme.onErrorContainer.toString().substring(1)
            }
            Text {
                objectName: "g1-recovery-alert-title"
                textFormat: Text.PlainText
                width: parent.width - 36
                wrapMode: Text.Wrap
                font: Theme.text.titleMedium
                color: Theme.scheme.onErrorContainer
                text: Texts.text(L10n, card.login ? "loginApprovalAlertTitle" : "g1RecoveryAlertTitle")
            }
        }
        Text {
            objectName: "g1-recovery-alert-text"
            textFormat: Text.PlainText
            width: parent.width
            wrapMode: Text.Wrap
            font: Theme.text.bodyMedium
            color: Theme.scheme.onErrorContainer
            text: L10n ? L10n.live.format(card.login ? "loginApprovalAlert" : "g1RecoveryAlert",
                                          [SecurityTexts.device(L10n, card.item.deviceName),
                                           SecurityTexts.date(L10n, card.item.readyAtMs || 0)]) : ""
        }
        Text {
            objectName: "g1-recovery-alert-error"
            visible: card.error.length > 0
            textFormat: Text.PlainText
            width: parent.width
            wrapMode: Text.Wrap
            font: Theme.text.bodyMedium
            color: Theme.scheme.error
            text: card.error
        }
        Text {
            objectName: "overlay-tap-blocked"
            visible: card.blocked.length > 0
            textFormat: Text.PlainText
            width: parent.width
            wrapMode: Text.Wrap
            font: Theme.text.bodyMedium
            color: Theme.scheme.error
            text: card.blocked
        }
        FilledButton {
            objectName: "login-approve"
            visible: card.login
            width: parent.width
            height: 56
            enabled: !card.busy
            text: Texts.text(L10n, "g1ItsMe")
            onClicked: card.approve()
        }
        FilledButton {
            objectName: "g1-not-me"
            width: parent.width
            height: 56
            danger: true
            enabled: !card.busy
            text: Texts.text(L10n, card.login ? "loginApprovalNotMe" : "g1NotMe")
            onClicked: card.stop()
        }
        Text {
            objectName: "g1-its-me-hint"
            visible: !card.login
            textFormat: Text.PlainText
            width: parent.width
            wrapMode: Text.Wrap
            font: Theme.text.bodySmall
            color: Theme.scheme.onErrorContainer
            text: Texts.text(L10n, "g1ItsMeHint")
        }
    }
}
