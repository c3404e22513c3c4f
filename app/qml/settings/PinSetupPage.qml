pragma ComponentBehavior: Bound
import QtQuick
import Orlind.Base
import Orlind.Design
import Orlind.Controls
import Orlind.Onboarding
import Orlind.Settings

// Sets or changes the registration PIN: the new PIN twice, then the service.
Rectangle {
    id: page
    objectName: "pin-setup-page"
    property var args: ({})
    property var security: AppWide.accountSecurity
    property string error: ""
    property bool busy: false
    property int _ticket: 0
    color: Theme.tokens.scaffoldBackground
    function hex(c) { return c.toString().substring(1) }

    function save() {
        if (busy) return
        const pin = newPin.text
        if (!/^[0-9]{4,12}$/.test(pin)) { error = Texts.text(L10n, "g1PinTooShort"); return }
        if (repeatPin.text !== pin) { error = Texts.text(L10n, "g1PinMismatch"); return }
        if (!security) return
        busy = true
        error = ""
        _ticket = security.startSetPin(pin)
    }
    Connections {
        target: page.security
        function onFinished(ticket, ok) {
            if (ticket !== page._ticket) return
            page._ticket = 0
            page.busy = false
            if (!ok) { page.error = Texts.text(L10n, "g1Error"); return }
            if (SettingsState.accountSecurityAlerts) SettingsState.accountSecurityAlerts.announce(Texts.text(L10n, "g1PinSaved"))
            AppWide.router.go("/settings/security")
        }
    }

    AppBar {
        id: bar
        anchors.top: parent.top
        width: parent.width
        title: Texts.text(L10n, "g1SetPin")
        leading: [
            BackButton {
                objectName: "pin-setup-back"
                onClicked: AppWide.router.go("/settings/security")
            }
        ]
    }

    Flickable {
        anchors.top: bar.bottom
        anchors.bottom: parent.bottom
        width: parent.width
        contentHeight: form.implicitHeight + 48
        clip: true
        Column {
            id: form
            objectName: "pin-setup-form"
            x: (parent.width - width) / 2
            y: 24
            width: Math.min(480, page.width) - 48
            spacing: 16
            Text {
                textFormat: Text.PlainText
                width: parent.width
                wrapMode: Text.Wrap
                font: Theme.text.bodyMedium
                color: Theme.scheme.onSurfaceVariant
                text: Texts.text(L10n, "g1PinExplainDesktop")
            }
            PinField {
                id: newPin
                objectName: "g1-pin-new"
                width: parent.width
                label: Texts.text(L10n, "g1PinNew")
                explanation: Texts.text(L10n, "g1PinNewHint")
                autofocus: true
                enabled: !page.busy
                onSubmitted: repeatPin.field.forceActiveFocus()
            }
            PinField {
                id: repeatPin
                objectName: "g1-pin-repeat"
                width: parent.width
                label: Texts.text(L10n, "g1PinRepeat")
                error: page.error
                enabled: !page.busy
                onSubmitted: page.save()
            }
            FilledButton {
                id: saveButton
                objectName: "g1-pin-save"
                width: parent.width
                height: 56
                enabled: !page.busy
                text: page.busy ? "" : Texts.text(L10n, "g1SetPin")
                onClicked: page.save()
                LoadingRing {
                    anchors.centerIn: parent
                    visible: page.busy
                    width: 18
                    height: 18
                }
            }
        }
    }
}
