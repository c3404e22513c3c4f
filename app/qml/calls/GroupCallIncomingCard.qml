pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import Orlind.Base
import Orlind.Design
import Orlind.Calls
import Orlind.Controls

// The ringing group call as a card in the window's top end corner: the group, who rings,
// how, and decline or answer. A full call says so, and its answer does nothing.
Item {
    id: overlay
    required property GroupCallViewModel call
    readonly property bool simple: overlay.call.simpleMode
    readonly property real buttonHeight: overlay.simple ? 56 : 48
    function t(key) { return Texts.text(L10n, key) }
    visible: overlay.call.incomingShown

    Rectangle {
        id: cardBox
        objectName: "incoming-group-call"
        anchors.top: parent.top
        anchors.right: parent.right
        anchors.topMargin: 16
        anchors.rightMargin: 16
        width: Math.max(0, Math.min(parent.width - 32, overlay.simple ? 420 : 360))
        height: column.implicitHeight + 32
        radius: 24
        color: Theme.scheme.surfaceContainerHigh
        border.width: 1
        border.color: Design.alpha("black", 0.12)
        // The card takes its own taps; everything beside it stays the screen's.
        MouseArea { anchors.fill: parent }

        ColumnLayout {
            id: column
            anchors.fill: parent
            anchors.margins: 16
            spacing: 12
            RowLayout {
                Layout.fillWidth: true
                spacing: 12
                GradientAvatar {
                    Layout.alignment: Qt.AlignTop
                    radius: overlay.simple ? 32 : 28
                    name: overlay.call.groupName
                    photo: overlay.call.groupPicture
                    icon: "group"
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 2
                    Text {
                        objectName: "group-call-name"
                        Layout.fillWidth: true
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        maximumLineCount: 1
                        text: overlay.call.groupName
                        color: Theme.scheme.onSurface
                        font: Theme.text.titleMedium
                    }
                    Text {
                        objectName: "group-call-from"
                        visible: overlay.call.ringerName !== ""
                        Layout.fillWidth: true
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        maximumLineCount: 1
                        text: L10n && overlay.call.ringerName !== ""
                              ? L10n.live.format("groupCallFrom", [PhoneFormat.bidi(overlay.call.ringerName, LayoutMirroring.enabled)]) : ""
                        color: Theme.scheme.onSurfaceVariant
                        font: Theme.text.bodyMedium
                    }
                    Text {
                        objectName: "group-call-status"
                        Layout.fillWidth: true
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        text: overlay.call.full ? overlay.t("groupCallFull")
                              : overlay.call.video ? overlay.t("groupCallIncomingVideo") : overlay.t("groupCallIncoming")
                        color: Theme.scheme.onSurfaceVariant
                        font: Theme.text.bodyMedium
                    }
                }
            }
            RowLayout {
                Layout.fillWidth: true
                spacing: 8
                FilledButton {
                    objectName: "group-call-decline"
                    Layout.fillWidth: true
                    implicitHeight: overlay.buttonHeight
                    danger: true
                    text: overlay.t("callDecline")
                    onClicked: overlay.call.decline()
                }
                FilledButton {
                    objectName: "group-call-accept"
                    Layout.fillWidth: true
                    implicitHeight: overlay.buttonHeight
                    text: overlay.t("callAccept")
                    onClicked: overlay.call.accept()
                }
            }
        }
    }
}
