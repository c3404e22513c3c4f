import QtQuick
import Orlind.Base
import Orlind.Design
import Orlind.Controls

// Under an own device-added notice: the device's hint and the buttons that
// settle it. The page asks before either runs.
Column {
    id: line
    property int deviceId: 0
    property string state: ""   // "trusted", "unconfirmed" or "suspected"
    property bool busy: false
    signal confirmAsked(int deviceId)
    signal unlinkAsked(int deviceId)
    spacing: 4

    Text {
        textFormat: Text.PlainText
        objectName: "own-device-hint-" + line.deviceId
        visible: line.state === "unconfirmed" || line.state === "suspected"
        width: Math.min(implicitWidth, line.width)
        anchors.horizontalCenter: parent.horizontalCenter
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        text: Texts.text(L10n, line.state === "suspected" ? "ownDeviceTamperedHint" : "ownDeviceUnconfirmedHint")
        color: line.state === "suspected" ? Theme.scheme.error : Theme.scheme.onSurfaceVariant
        font: Theme.text.bodySmall
        // A screen reader reads what confirming does before it reaches the buttons.
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }
    Row {
        anchors.horizontalCenter: parent.horizontalCenter
        spacing: 8
        TextButton {
            objectName: "own-device-confirm-" + line.deviceId
            visible: line.state === "unconfirmed"
            enabled: !line.busy
            text: Texts.text(L10n, "ownDeviceItsMe")
            onClicked: line.confirmAsked(line.deviceId)
        }
        TextButton {
            objectName: "own-device-unlink-" + line.deviceId
            enabled: !line.busy
            text: Texts.text(L10n, "ownDeviceUnlink")
            onClicked: line.unlinkAsked(line.deviceId)
        }
    }
}
