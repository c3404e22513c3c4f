import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T
import Orlind.Base
import Orlind.Design
import Orlind.Controls
import Orlind.Devices

// The phone's side of linking: the computer's code, scanned or pasted, is
// approved together with a copy of the chats. This build has no camera, so
// the scanner reports no camera and the paste field opens.
Rectangle {
    id: page
    color: Theme.tokens.scaffoldBackground
    property var args: ({})
    // The camera scanner view; a platform with a camera puts its own here.
    property url scannerUrl: "qrc:/Orlind/Devices/NoCameraScanner.qml"
    function hex(c) { return c.toString().substring(1) }

    ScanLinkController {
        id: controller
        deviceName: Texts.text(L10n, "computerDefaultName")
        onSuspectRequested: suspect.open()
    }

    AppBar {
        id: bar
        anchors.top: parent.top
        width: parent.width
        title: Texts.text(L10n, "linkComputer")
        leading: [
            BackButton {
                objectName: "scan-close"
                enabled: controller.stage !== "approving"
                icon.source: "image://icon/chats/icons/arrow_back?color=" + page.hex(Theme.scheme.onSurface)
                onClicked: controller.back()
            }
        ]
    }

    Item {
        anchors.top: bar.bottom
        anchors.bottom: parent.bottom
        width: parent.width

        // Scanning: the hint, the camera (or its absence), the paste field.
        Flickable {
            visible: controller.stage === "scanning"
            anchors.fill: parent
            contentHeight: scanColumn.height + 32
            clip: true
            ColumnLayout {
                id: scanColumn
                x: (parent.width - width) / 2
                y: 16
                width: Math.min(520, page.width) - 32
                spacing: 16
                Text {
                    Layout.fillWidth: true
                    text: Texts.text(L10n, "scanHint")
                    font: Theme.text.bodyLarge
                    color: Theme.scheme.onSurface
                    wrapMode: Text.Wrap
                }
                Rectangle {
                    objectName: "scan-no-camera"
                    visible: controller.noCamera
                    Layout.fillWidth: true
                    implicitHeight: noCameraText.implicitHeight + 32
                    radius: Theme.tokens.cardRadius
                    color: Theme.scheme.errorContainer
                    Text {
                        id: noCameraText
                        anchors.fill: parent
                        anchors.margins: 16
                        text: Texts.text(L10n, "scanNoCamera")
                        font: Theme.text.bodyMedium
                        color: Theme.scheme.onErrorContainer
                        wrapMode: Text.Wrap
                    }
                }
                Loader {
                    id: camera
                    // The platform's camera scanner.
                    objectName: "scan-camera"
                    visible: !controller.noCamera
                    Layout.alignment: Qt.AlignHCenter
                    Layout.preferredWidth: 300
                    Layout.preferredHeight: 300
                    active: !controller.noCamera
                    source: page.scannerUrl
                    Connections {
                        target: camera.item
                        function onCode(text) { controller.codeScanned(text) }
                        function onNoCamera() { controller.cameraFailed() }
                    }
                }
                Text {
                    textFormat: Text.PlainText
                    objectName: "scan-error"
                    visible: controller.errorKey.length > 0
                    Layout.fillWidth: true
                    text: Texts.text(L10n, controller.errorKey)
                    font: Theme.text.bodyMedium
                    color: Theme.scheme.error
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                }
                RowLayout {
                    visible: controller.manualEntry
                    Layout.fillWidth: true
                    spacing: 4
                    AppTextField {
                        id: pasteField
                        objectName: "scan-paste-field"
                        Layout.fillWidth: true
                        placeholderText: Texts.text(L10n, "scanPasteLabel")
                        inputMethodHints: Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase
                    }
                    IconButton {
                        id: scanPasteButton
                        objectName: "scan-paste"
                        icon.source: "image://icon/devices/icons/content_paste?color=" + page.hex(Theme.scheme.onSurfaceVariant)
                        AppToolTip { visible: scanPasteButton.hovered; text: Texts.text(L10n, "scanPaste") }
                        onClicked: { pasteField.text = ""; pasteField.paste(); pasteField.text = pasteField.text.trim() }
                    }
                }
                FilledButton {
                    objectName: "scan-paste-submit"
                    visible: controller.manualEntry
                    Layout.alignment: Qt.AlignHCenter
                    text: Texts.text(L10n, "scanLinkButton")
                    onClicked: controller.codePasted(pasteField.text)
                }
                TextButton {
                    objectName: "scan-manual"
                    visible: !controller.manualEntry
                    Layout.alignment: Qt.AlignHCenter
                    text: Texts.text(L10n, "scanManual")
                    onClicked: controller.showManualEntry()
                }
                CodeSafetyNote { Layout.fillWidth: true }
            }
        }

        Column {
            visible: controller.stage === "approving"
            anchors.centerIn: parent
            spacing: 16
            Spinner { anchors.horizontalCenter: parent.horizontalCenter; size: 36; stroke: 3 }
            Text {
                text: Texts.text(L10n, "scanLinking")
                font: Theme.text.bodyLarge
                color: Theme.scheme.onSurface
            }
        }

        ColumnLayout {
            objectName: controller.stage === "done" ? "scan-done" : "scan-failed"
            visible: controller.stage === "done" || controller.stage === "failed"
            readonly property bool ok: controller.stage === "done"
            x: (parent.width - width) / 2
            width: Math.min(520, page.width) - 48
            anchors.verticalCenter: parent.verticalCenter
            spacing: 0
            Image {
                Layout.alignment: Qt.AlignHCenter
                source: parent.ok ? "image://icon/devices/icons/check_circle?color=" + page.hex(Theme.scheme.primary)
                                  : "image://icon/devices/icons/error?color=" + page.hex(Theme.scheme.error)
                sourceSize.width: 72; sourceSize.height: 72
            }
            Text {
                textFormat: Text.PlainText
                objectName: "scan-result-text"
                Layout.topMargin: 16
                Layout.fillWidth: true
                text: parent.ok ? Texts.text(L10n, "scanDone")
                                : Texts.text(L10n, controller.errorKey.length > 0 ? controller.errorKey : "errServer")
                font: Theme.text.titleMedium
                color: Theme.scheme.onSurface
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
            }
            // The copy of the chats that this phone now sends.
            HistoryTransferController { id: sending; l10n: L10n }
            HistoryProgress {
                visible: parent.ok && sending.present && sending.sending
                Layout.topMargin: 16
                Layout.fillWidth: true
                transfer: sending
            }
            FilledButton {
                objectName: parent.ok ? "scan-finish" : "scan-again"
                Layout.topMargin: 24
                Layout.alignment: Qt.AlignHCenter
                text: Texts.text(L10n, parent.ok ? "done" : "scanAgain")
                onClicked: parent.ok ? controller.finish(true) : controller.scanAgain()
            }
        }
    }

    AppDialog {
        id: suspect
        title: Texts.text(L10n, "linkSuspectTitle")
        width: Math.min(page.width - 48, 400)
        closePolicy: T.Popup.CloseOnEscape | T.Popup.CloseOnPressOutside
        property bool answered: false
        onOpened: answered = false
        onClosed: if (!answered) controller.answerSuspect(false)
        contentItem: Text {
            objectName: "link-suspect-dialog"
            text: Texts.text(L10n, "linkSuspectBody")
            font: Theme.text.bodyMedium
            color: Theme.scheme.onSurfaceVariant
            wrapMode: Text.Wrap
        }
        footer: Row {
            layoutDirection: Qt.RightToLeft
            spacing: 8
            padding: 16
            FilledButton {
                objectName: "link-suspect-yes"
                text: Texts.text(L10n, "scanLinkButton")
                onClicked: { suspect.answered = true; suspect.close(); controller.answerSuspect(true) }
            }
            TextButton {
                text: Texts.text(L10n, "cancel")
                onClicked: suspect.close()
            }
        }
    }
}
