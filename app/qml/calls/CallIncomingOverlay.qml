import QtQuick
import QtQuick.Layouts
import Orlind.Design
import Orlind.Base
import Orlind.Controls

// The incoming call as a card in the window's top right corner: who calls, how, and the
// answers. The screens around it stay usable while it rings.
Item {
    id: overlay
    property var call
    property var l10n
    property bool simpleMode: false
    // A caller the secretary puts through comes with its card and the callback answers.
    readonly property var card: overlay.call.card || ({})
    readonly property bool hasCard: !!card.present
    readonly property var callbacks: hasCard ? card.callbacks : []
    // A video offer is answered by voice on the accept button, with the camera below it;
    // a caller put through by the secretary is answered by voice only.
    readonly property bool videoAnswer: overlay.call.video.videoOffered && !overlay.hasCard
    readonly property real buttonHeight: overlay.simpleMode ? 56 : 48
    readonly property string peerTitle: PhoneFormat.bidi(overlay.call.peerName || (overlay.l10n ? overlay.l10n.unknownNumber : ""),
                                                         LayoutMirroring.enabled)
    readonly property color acceptGreen: "#1e8e3e"
    function t(key) { return overlay.l10n && typeof overlay.l10n[key] === "string" ? overlay.l10n[key] : "" }

    // The answers: white on the online green.
    component AnswerButton: FilledButton {
        id: answer
        // The overlay's: an inline component sees none of its ids.
        property real buttonHeight
        property color green
        implicitHeight: answer.buttonHeight
        background: Rectangle {
            radius: height / 2
            color: answer.green
            opacity: answer.pressed ? 0.85 : 1
        }
        contentItem: Text {
            text: answer.text
            font: answer.font
            color: "white"
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            elide: Text.ElideRight
        }
    }

    Rectangle {
        id: cardBox
        objectName: "call-incoming"
        anchors.top: parent.top
        anchors.right: parent.right
        anchors.topMargin: 16
        anchors.rightMargin: 16
        width: Math.max(0, Math.min(parent.width - 32, overlay.simpleMode ? 420 : 360))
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
            spacing: 0
            RowLayout {
                Layout.fillWidth: true
                spacing: 12
                GradientAvatar {
                    Layout.alignment: Qt.AlignTop
                    radius: overlay.simpleMode ? 32 : 28
                    name: overlay.call.peerName || ""
                    icon: "person"
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 2
                    Text {
                        objectName: "call-name"
                        Layout.fillWidth: true
                        elide: Text.ElideRight
                        wrapMode: Text.Wrap
                        maximumLineCount: 2
                        textFormat: Text.PlainText
                        text: overlay.peerTitle
                        color: Theme.scheme.onSurface
                        font: Theme.text.titleLarge
                    }
                    Text {
                        objectName: "call-phone"
                        visible: overlay.call.peerPhone.length > 0 && !overlay.hasCard
                        Layout.fillWidth: true
                        elide: Text.ElideRight
                        textFormat: Text.PlainText
                        text: PhoneFormat.bidi(overlay.call.peerPhone, LayoutMirroring.enabled)
                        color: Theme.scheme.onSurfaceVariant
                        font: Theme.text.bodyMedium
                    }
                    CallStatus {
                        Layout.fillWidth: true
                        call: overlay.call
                        l10n: overlay.l10n
                        color: Theme.scheme.onSurfaceVariant
                        font: Theme.text.bodyMedium
                    }
                }
            }
            SecretaryCallCard {
                visible: overlay.hasCard
                Layout.fillWidth: true
                Layout.topMargin: 12
                card: overlay.card
                l10n: overlay.l10n
                simpleMode: overlay.simpleMode
            }
            RowLayout {
                Layout.fillWidth: true
                Layout.topMargin: 16
                spacing: 12
                FilledButton {
                    objectName: "call-decline"
                    Layout.fillWidth: true
                    Layout.preferredWidth: 1
                    implicitHeight: overlay.buttonHeight
                    danger: true
                    text: overlay.t("callDecline")
                    onClicked: overlay.call.decline()
                }
                AnswerButton {
                    buttonHeight: overlay.buttonHeight
                    green: overlay.acceptGreen
                    objectName: "call-accept"
                    Layout.fillWidth: true
                    Layout.preferredWidth: 1
                    implicitHeight: overlay.buttonHeight
                    text: overlay.hasCard ? overlay.t("callSecretaryAccept")
                        : overlay.videoAnswer ? overlay.t("callAcceptVoiceOnly") : overlay.t("callAccept")
                    onClicked: overlay.call.accept()
                }
            }
            FilledButton {
                objectName: "call-callback"
                visible: overlay.hasCard && overlay.callbacks.length > 0
                Layout.fillWidth: true
                Layout.topMargin: 12
                tonal: true
                implicitHeight: overlay.buttonHeight
                text: visible && overlay.l10n ? overlay.l10n.live.format("callSecretaryCallback", [overlay.callbacks[0]]) : ""
                onClicked: overlay.call.callbackLater(overlay.callbacks[0])
            }
            SecretaryCallbackMore {
                visible: overlay.hasCard && overlay.callbacks.length >= 2
                Layout.fillWidth: true
                Layout.topMargin: 8
                choices: overlay.callbacks
                l10n: overlay.l10n
                simpleMode: overlay.simpleMode
                onChosen: (minutes) => overlay.call.callbackLater(minutes)
            }
            AnswerButton {
                buttonHeight: overlay.buttonHeight
                green: overlay.acceptGreen
                objectName: "call-accept-video"
                visible: overlay.videoAnswer
                Layout.fillWidth: true
                Layout.topMargin: 12
                implicitHeight: overlay.buttonHeight
                text: overlay.t("callAcceptVideo")
                onClicked: overlay.call.acceptVideo()
            }
        }
    }
}
