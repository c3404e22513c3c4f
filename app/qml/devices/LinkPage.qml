pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import Orlind.Base
import Orlind.Design
import Orlind.Controls
import Orlind.Devices

// This computer shows a code for the phone to scan, waits for the phone's
// approval, and then signs the account in.
Rectangle {
    id: page
    color: Theme.tokens.scaffoldBackground
    property var args: ({})
    readonly property bool simple: AppWide.settings ? AppWide.settings.simpleMode : false
    function hex(c) { return c.toString().substring(1) }

    LinkPageController { id: controller }

    AppBar {
        id: bar
        anchors.top: parent.top
        width: parent.width
        title: Texts.text(L10n, "linkTitle")
        leading: [
            IconButton {
                id: linkCancelButton
                objectName: "link-cancel"
                enabled: !controller.done
                icon.source: "image://icon/chats/icons/arrow_back?color=" + page.hex(Theme.scheme.onSurface)
                AppToolTip { visible: linkCancelButton.hovered; text: Texts.text(L10n, "cancel") }
                onClicked: controller.cancel()
            }
        ]
    }

    Flickable {
        anchors.top: bar.bottom
        anchors.bottom: parent.bottom
        width: parent.width
        contentHeight: column.height + 48
        clip: true

        ColumnLayout {
            id: column
            x: (parent.width - width) / 2
            y: 24
            width: Math.min(560, page.width) - 48
            spacing: 12

            Repeater {
                model: ["linkStep1", "linkStep2", "linkStep3"]
                RowLayout {
                    id: step
                    required property int index
                    required property string modelData
                    Layout.fillWidth: true
                    spacing: 12
                    Rectangle {
                        Layout.alignment: Qt.AlignTop
                        implicitWidth: 28; implicitHeight: 28; radius: 14
                        color: Theme.scheme.primary
                        Text {
                            textFormat: Text.PlainText
                            anchors.centerIn: parent
                            text: String(step.index + 1)
                            color: "white"
                            font.bold: true
                            font.pixelSize: 14
                        }
                    }
                    Text {
                        textFormat: Text.PlainText
                        Layout.fillWidth: true
                        text: Texts.text(L10n, step.modelData)
                        font: Theme.text.bodyLarge
                        color: Theme.scheme.onSurface
                        wrapMode: Text.Wrap
                    }
                }
            }

            Item { implicitHeight: 12 }

            // The panel: failed, done, getting a code, or the code.
            ColumnLayout {
                objectName: "link-failed"
                visible: controller.panel === "failed"
                Layout.fillWidth: true
                spacing: 12
                Image {
                    Layout.alignment: Qt.AlignHCenter
                    source: "image://icon/devices/icons/cloud_off?color=" + page.hex(Theme.scheme.error)
                    sourceSize.width: 48; sourceSize.height: 48
                }
                Text {
                    Layout.fillWidth: true
                    text: Texts.text(L10n, "linkFailed")
                    font: Theme.text.bodyLarge
                    color: Theme.scheme.onSurface
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                }
                FilledButton {
                    objectName: "link-retry"
                    Layout.alignment: Qt.AlignHCenter
                    text: Texts.text(L10n, "retry")
                    onClicked: controller.start()
                }
            }
            ColumnLayout {
                objectName: "link-done"
                visible: controller.panel === "done"
                Layout.fillWidth: true
                spacing: 12
                Image {
                    Layout.alignment: Qt.AlignHCenter
                    source: "image://icon/devices/icons/check_circle?color=" + page.hex(Theme.scheme.primary)
                    sourceSize.width: 64; sourceSize.height: 64
                }
                Text {
                    Layout.fillWidth: true
                    text: Texts.text(L10n, "linkDone")
                    font: Theme.text.bodyLarge
                    color: Theme.scheme.onSurface
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                }
            }
            Item {
                objectName: "link-starting"
                visible: controller.panel === "starting"
                Layout.fillWidth: true
                implicitHeight: 280
                Column {
                    anchors.centerIn: parent
                    spacing: 12
                    Spinner { anchors.horizontalCenter: parent.horizontalCenter; size: 36; stroke: 3 }
                    Text {
                        text: Texts.text(L10n, "linkRefreshing")
                        font: Theme.text.bodyMedium
                        color: Theme.scheme.onSurfaceVariant
                    }
                }
            }
            ColumnLayout {
                visible: controller.panel === "session"
                Layout.fillWidth: true
                spacing: 12
                Rectangle {
                    Layout.alignment: Qt.AlignHCenter
                    width: 280 + 32; height: 280 + 32
                    color: "white"
                    radius: 12
                    Image {
                        objectName: "link-qr"
                        anchors.centerIn: parent
                        width: 280; height: 280
                        sourceSize.width: 280; sourceSize.height: 280
                        smooth: false
                        fillMode: Image.PreserveAspectFit
                        source: controller.qrText.length > 0 ? "image://qr/" + encodeURIComponent(controller.qrText) : ""
                        Accessible.role: Accessible.Graphic
                        Accessible.name: Texts.text(L10n, "linkQrLabel")
                    }
                }
                Row {
                    Layout.alignment: Qt.AlignHCenter
                    spacing: 8
                    Spinner { size: 16; stroke: 2; anchors.verticalCenter: parent.verticalCenter }
                    Text {
                        text: Texts.text(L10n, "linkWaiting")
                        font: Theme.text.bodyMedium
                        color: Theme.scheme.onSurface
                    }
                }
                Text {
                    textFormat: Text.PlainText
                    objectName: "link-countdown"
                    Layout.alignment: Qt.AlignHCenter
                    text: L10n ? L10n.live.format("linkExpiresIn", [controller.countdown]) : ""
                    font: Theme.text.bodySmall
                    color: Theme.scheme.onSurfaceVariant
                }
                TextButton {
                    objectName: "link-copy"
                    visible: !page.simple
                    Layout.alignment: Qt.AlignHCenter
                    text: Texts.text(L10n, "linkCopyText")
                    onClicked: {
                        if (controller.copyCode().length > 0) {
                            snack.text = Texts.text(L10n, "copied")
                            snack.open()
                        }
                    }
                }
                CodeSafetyNote { Layout.fillWidth: true }
            }

            OutlinedButton {
                objectName: "link-cancel-button"
                visible: !controller.done
                Layout.alignment: Qt.AlignHCenter
                text: Texts.text(L10n, "cancel")
                onClicked: controller.cancel()
            }
        }
    }

    SnackBar {
        id: snack
        Timer { running: snack.visible; interval: 3000; onTriggered: snack.close() }
    }
}
