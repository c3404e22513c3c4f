import QtQuick
import QtQuick.Templates as T
import Orlind.Base
import Orlind.Design
import Orlind.Secretary
import Orlind.Controls

// Covers the whole window while the duty is switched or a forwarding code is dialled; it
// closes itself when that work ends and cannot be dismissed before.
T.Popup {
    id: page
    function t(key) { return L10n && typeof L10n[key] === "string" ? L10n[key] : "" }
    parent: T.Overlay.overlay
    x: 0
    y: 0
    width: parent ? parent.width : 0
    height: parent ? parent.height : 0
    modal: true
    dim: false
    focus: true
    closePolicy: T.Popup.NoAutoClose
    visible: duty.connecting

    SecretaryDutyModel { id: duty }

    background: Rectangle { color: Theme.scheme.surface }
    contentItem: Item {
        objectName: "secretary-connecting"
        // The back key does nothing here; the app's back action is held meanwhile as well.
        Keys.onBackPressed: (event) => { event.accepted = true }
        Keys.onEscapePressed: (event) => { event.accepted = true }
        Column {
            anchors.centerIn: parent
            width: Math.min(parent.width - 48, 420)
            spacing: 20
            SecretaryGlyph {
                anchors.horizontalCenter: parent.horizontalCenter
                size: 64
                active: true
            }
            Text {
                objectName: "secretary-connecting-title"
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                text: page.t(duty.connectingOn ? "secretaryConnecting" : "secretaryDisconnecting")
                font: Theme.text.titleMedium
                color: Theme.scheme.onSurface
            }
            Spinner {
                anchors.horizontalCenter: parent.horizontalCenter
                size: 32
                stroke: 3
            }
            Text {
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                text: page.t("secretaryConnectingHint")
                font: Theme.text.bodyMedium
                color: Theme.scheme.onSurfaceVariant
            }
        }
    }
}
