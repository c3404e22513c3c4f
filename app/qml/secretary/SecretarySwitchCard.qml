pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import Orlind.Base
import Orlind.Design
import Orlind.Controls
import Orlind.Secretary

// The on/off card of the calls duty at the foot of the secretary page, with the
// switch's outcome (and its action, if any) above the switch for a few seconds.
Rectangle {
    id: card
    required property SecretaryDutyModel duty
    property bool simple: false
    function t(key) { return L10n && key.length > 0 ? L10n.live.format(key, []) : "" }
    radius: 16
    color: duty.calls ? Theme.scheme.primaryContainer : Theme.scheme.surfaceContainerHigh
    implicitHeight: content.implicitHeight + 16

    // A notice stays 6 seconds, then the card shows the switch alone.
    Timer {
        running: card.duty.notice.length > 0
        interval: 6000
        onTriggered: card.duty.hideNotice()
    }
    ColumnLayout {
        id: content
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: 8
        spacing: 0
        RowLayout {
            objectName: "secretary-toggle-message"
            visible: card.duty.notice.length > 0
            Layout.fillWidth: true
            Layout.leftMargin: 8
            Layout.rightMargin: 8
            spacing: 8
            Image {
                width: 20; height: 20; sourceSize.width: 20; sourceSize.height: 20
                source: "image://icon/chats/icons/info_outline?color=" + Theme.scheme.onSurfaceVariant.toString().substring(1)
            }
            Text {
                objectName: "secretary-toggle-message-text"
                Layout.fillWidth: true
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                text: card.duty.notice
                font: Theme.text.bodySmall
                color: Theme.scheme.onSurface
            }
            TextButton {
                objectName: "secretary-toggle-message-copy"
                visible: card.duty.noticeCode.length > 0
                text: card.t("actionCopy")
                onClicked: card.duty.copyNoticeCode()
            }
            TextButton {
                objectName: "secretary-toggle-message-action"
                visible: card.duty.noticeAction.length > 0
                text: card.duty.noticeAction
                onClicked: card.duty.runNoticeAction()
            }
        }
        ListTile {
            objectName: "secretary-home-switch"
            Layout.fillWidth: true
            Layout.minimumHeight: card.simple ? 76 : 68
            enabled: !card.duty.switching
            text: card.t("secretaryHomeSwitch")
            subtitle: card.t(card.duty.calls ? "secretaryHomeOnHint" : "secretaryHomeOffHint")
            leading: Component { SecretaryGlyph { size: 32; active: card.duty.calls } }
            trailing: Component {
                AppSwitch {
                    objectName: "secretary-home-switch-toggle"
                    enabled: !card.duty.switching
                    checked: card.duty.calls
                    onToggled: card.duty.toggleHere(checked)
                }
            }
            onClicked: card.duty.toggleHere(!card.duty.calls)
        }
    }
}
