pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import Orlind.Base
import Orlind.Design
import Orlind.Controls
import Orlind.Secretary

// Where forwarded calls go, and the button that dials the forwarding code for the duty's
// state when the number and the SIM's carrier give one.
ColumnLayout {
    id: tile
    property bool simple: false
    function t(key) { return L10n && typeof L10n[key] === "string" ? L10n[key] : "" }
    spacing: 0

    SecretaryForwardingModel { id: forwarding }

    ListTile {
        objectName: "secretary-number"
        Layout.fillWidth: true
        Layout.minimumHeight: tile.simple ? 64 : 0
        wrapTitle: true
        text: tile.t(forwarding.number.length > 0 ? "secretaryForwardTitle" : "secretaryNumberUnknown")
        subtitle: forwarding.number
        leading: Component {
            Image {
                width: 24; height: 24; sourceSize.width: 24; sourceSize.height: 24
                source: "image://icon/chats/icons/phone_forwarded?color=" + Theme.scheme.onSurfaceVariant.toString().substring(1)
            }
        }
    }
    // The code itself, for dialling on the phone whose line forwards: this computer cannot
    // know whether a dialer it hands the code to placed it.
    RowLayout {
        objectName: "secretary-code"
        visible: forwarding.code.length > 0
        Layout.fillWidth: true
        Layout.leftMargin: 16
        Layout.rightMargin: 8
        Layout.bottomMargin: 4
        spacing: 8
        TextEdit {
            objectName: "secretary-code-text"
            Layout.fillWidth: true
            readOnly: true
            selectByMouse: true
            textFormat: TextEdit.PlainText
            wrapMode: TextEdit.Wrap
            text: L10n ? L10n.format("secretaryForwardDial", [forwarding.code]) : ""
            font: Theme.text.bodyMedium
            color: Theme.scheme.onSurface
            selectionColor: Theme.scheme.primary
            selectedTextColor: Theme.scheme.onPrimary
        }
        TextButton {
            objectName: "secretary-code-copy"
            text: tile.t("actionCopy")
            Accessible.name: text
            Layout.preferredHeight: tile.simple ? 56 : 44
            onClicked: forwarding.copyCode()
        }
    }
    OutlinedButton {
        objectName: "secretary-dial"
        visible: forwarding.canDial
        Layout.fillWidth: true
        Layout.leftMargin: 16
        Layout.rightMargin: 16
        Layout.bottomMargin: 8
        Layout.preferredHeight: tile.simple ? 56 : 44
        text: tile.t(forwarding.calls ? "secretaryDialForward" : "secretaryDialForwardOff")
        Accessible.name: text
        contentItem: Row {
            spacing: 8
            Image {
                anchors.verticalCenter: parent.verticalCenter
                width: 18; height: 18; sourceSize.width: 18; sourceSize.height: 18
                source: "image://icon/secretary/icons/dialpad?color=" + Theme.scheme.primary.toString().substring(1)
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                textFormat: Text.PlainText
                text: tile.t(forwarding.calls ? "secretaryDialForward" : "secretaryDialForwardOff")
                font: Theme.tokens.buttonText
                color: Theme.scheme.primary
            }
        }
        onClicked: forwarding.dial()
    }
}
