import QtQuick
import Orlind.Base
import Orlind.Design
import Orlind.Controls
import Orlind.Chats
import Orlind.Groups
import Orlind.Safety
import Orlind.Profile
import Orlind.App

// "Is this your device?" / "Unlink this device?" for an own-device line.
Item {
    id: deviceDialog
    // Yes: confirm the device as one's own, or unlink it.
    signal answered(int deviceId, bool unlink)
    visible: false
    property int deviceId: 0
    property bool unlink: false
    function ask(id, isUnlink) { deviceId = id; unlink = isUnlink; visible = true }
    function close() { visible = false }
    ChatScrim { onDismissed: deviceDialog.close() }
    Rectangle {
        objectName: deviceDialog.unlink ? "own-device-unlink-dialog" : "own-device-confirm-dialog"
        anchors.centerIn: parent
        width: Math.min(parent.width - 48, 400)
        height: deviceColumn.implicitHeight + 48
        radius: Theme.tokens.dialogRadius
        color: Theme.tokens.dialogBackground
        MouseArea { anchors.fill: parent }
        Column {
            id: deviceColumn
            x: 24
            y: 24
            width: parent.width - 48
            spacing: 12
            Text {
                width: parent.width
                text: Texts.text(L10n, deviceDialog.unlink ? "ownDeviceUnlinkTitle" : "ownDeviceConfirmTitle")
                font: Theme.tokens.dialogTitle
                color: Theme.tokens.dialogTitleColor
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
            }
            Text {
                width: parent.width
                text: Texts.text(L10n, deviceDialog.unlink ? "ownDeviceUnlinkBody" : "ownDeviceConfirmBodyDesktop")
                font: Theme.text.bodyMedium
                color: Theme.scheme.onSurfaceVariant
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
            }
            Row {
                anchors.right: parent.right
                spacing: 8
                TextButton {
                    objectName: "own-device-cancel"
                    text: Texts.text(L10n, "cancel")
                    onClicked: deviceDialog.close()
                }
                FilledButton {
                    objectName: deviceDialog.unlink ? "own-device-unlink-yes" : "own-device-confirm-yes"
                    text: Texts.text(L10n, deviceDialog.unlink ? "ownDeviceUnlink" : "ownDeviceItsMe")
                    onClicked: {
                        deviceDialog.close()
                        deviceDialog.answered(deviceDialog.deviceId, deviceDialog.unlink)
                    }
                }
            }
        }
    }
}
