pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import Orlind.Base
import Orlind.Design
import Orlind.Controls
import Orlind.Settings

// The username page: the current name, a check while a new one is typed, saving and
// removing it, and the service's reasons when it refuses.
Rectangle {
    id: page
    objectName: "handle-page"
    property var args: ({})
    color: Theme.tokens.scaffoldBackground
    function t(key) { return Texts.text(L10n, key) }

    HandlePageController {
        id: controller
        l10n: L10n
        onSaved: (message) => { snack.text = message; snack.open() }
    }

    AppBar {
        id: bar
        anchors.top: parent.top
        width: parent.width
        title: page.t("handleTitle")
        leading: [
            BackButton {
                objectName: "handle-back"
                onClicked: if (AppWide.router) AppWide.router.back()
            }
        ]
    }

    Flickable {
        anchors.top: bar.bottom
        anchors.bottom: parent.bottom
        anchors.horizontalCenter: parent.horizontalCenter
        width: Math.min(parent.width, 480)
        contentHeight: column.implicitHeight + 32
        clip: true
        ColumnLayout {
            id: column
            x: 16; y: 16
            width: parent.width - 32
            spacing: 12
            Text {
                objectName: "handle-hint"
                Layout.fillWidth: true
                textFormat: Text.PlainText
                wrapMode: Text.WordWrap
                font: Theme.text.bodyLarge
                color: Theme.scheme.onSurface
                text: page.t("handleHint")
            }
            RowLayout {
                Layout.fillWidth: true
                spacing: 0
                Text {
                    textFormat: Text.PlainText
                    font: Theme.text.bodyLarge
                    color: Theme.scheme.onSurfaceVariant
                    text: "@"
                    rightPadding: 6
                }
                AppTextField {
                    id: field
                    objectName: "handle-field"
                    Layout.fillWidth: true
                    placeholderText: page.t("handleFieldLabel")
                    enabled: controller.loaded && !controller.busy
                    maximumLength: 33  // one over, so a pasted overflow reaches the filter
                    inputMethodHints: Qt.ImhNoAutoUppercase | Qt.ImhNoPredictiveText | Qt.ImhPreferLatin
                    text: controller.text
                    onTextEdited: {
                        controller.edit(text)
                        if (text !== controller.text) text = Qt.binding(() => controller.text)
                    }
                }
            }
            RowLayout {
                Layout.fillWidth: true
                Text {
                    id: handleNote
                    objectName: controller.errorText.length > 0 ? "handle-error" : "handle-rules"
                    Accessible.role: Accessible.StaticText
                    Accessible.name: handleNote.text
                    Layout.fillWidth: true
                    textFormat: Text.PlainText
                    wrapMode: Text.WordWrap
                    maximumLineCount: 3
                    elide: Text.ElideRight
                    font: Theme.text.bodySmall
                    color: controller.errorText.length > 0 ? Theme.scheme.error : Theme.scheme.onSurfaceVariant
                    text: controller.errorText.length > 0 ? controller.errorText
                          : controller.note.length > 0 ? controller.note : page.t("handleRules")
                }
                Text {
                    objectName: "handle-counter"
                    textFormat: Text.PlainText
                    font: Theme.text.bodySmall
                    color: Theme.scheme.onSurfaceVariant
                    text: controller.text.length + "/32"
                }
            }
            FilledButton {
                objectName: "handle-save"
                Layout.fillWidth: true
                text: page.t("save")
                enabled: controller.canSave
                onClicked: controller.save()
            }
            TextButton {
                objectName: "handle-remove"
                visible: controller.current.length > 0
                Layout.alignment: Qt.AlignHCenter
                text: page.t("handleRemove")
                enabled: !controller.busy
                onClicked: controller.remove()
            }
            Text {
                objectName: "handle-privacy"
                Layout.fillWidth: true
                textFormat: Text.PlainText
                wrapMode: Text.WordWrap
                font: Theme.text.bodySmall
                color: Theme.scheme.onSurfaceVariant
                text: page.t("handlePrivacy")
            }
        }
    }

    SnackBar {
        id: snack
        objectName: "handle-snack"
        Timer { running: snack.visible; interval: 3000; onTriggered: snack.close() }
    }
}
