pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import QtQuick.Controls.Basic as B
import Orlind.Base
import Orlind.Design
import Orlind.Controls
import Orlind.Safety

// Reporting a contact, a chat, a group or messages: a reason, then exactly
// what leaves the device, a comment and the send.
Rectangle {
    id: page
    objectName: "report-page"
    color: Theme.tokens.scaffoldBackground
    property var args: ({})
    readonly property alias controller: report
    function icon(name, tint) { return "image://icon/" + name.split("/")[0] + "/icons/" + name.split("/")[1] + "?color=" + tint.toString().substring(1) }

    ReportPageController { id: report; args: page.args }

    AppBar {
        id: bar
        anchors.top: parent.top
        width: parent.width
        title: report.title
        leading: [
            IconButton {
                objectName: "report-back"
                icon.source: page.icon("chats/arrow_back", Theme.scheme.onSurface)
                onClicked: report.back()
            }
        ]
    }

    Flickable {
        id: scroller
        anchors.top: bar.bottom
        anchors.bottom: parent.bottom
        anchors.horizontalCenter: parent.horizontalCenter
        width: Math.min(parent.width, 640)
        contentHeight: (report.reason.length === 0 ? reasons.implicitHeight : consent.implicitHeight) + 32
        clip: true

        ColumnLayout {
            id: reasons
            objectName: "report-reasons"
            visible: report.reason.length === 0
            width: parent.width
            spacing: 0
            Text {
                Layout.fillWidth: true
                Layout.margins: 16
                text: Texts.text(L10n, "safetyReportWhy")
                font: Theme.text.titleLarge
                color: Theme.scheme.onSurface
                wrapMode: Text.Wrap
            }
            Repeater {
                model: report.reasons
                delegate: ListTile {
                    id: reason
                    required property var model
                    objectName: "report-reason-" + model.name
                    Layout.fillWidth: true
                    text: model.label
                    leading: Component { SafetyIcon { name: reason.model.child ? "safety/child" : "chats/flag_outlined" } }
                    trailing: Component { SafetyIcon { name: "chats/chevron_right" } }
                    onClicked: report.pick(model.name)
                }
            }
        }

        ColumnLayout {
            id: consent
            objectName: "report-consent"
            visible: report.reason.length > 0
            x: 16
            width: parent.width - 32
            spacing: 12
            RowLayout {
                Layout.fillWidth: true
                Layout.topMargin: 12
                spacing: 12
                SafetyIcon { name: "chats/flag_outlined" }
                Text {
                    textFormat: Text.PlainText
                    objectName: "report-reason-label"
                    Layout.fillWidth: true
                    text: report.reasonLabel
                    font: Theme.text.titleMedium
                    color: Theme.scheme.onSurface
                    wrapMode: Text.Wrap
                }
                IconButton {
                    id: reportChangeReasonButton
                    objectName: "report-change-reason"
                    icon.source: page.icon("chats/edit", Theme.scheme.onSurfaceVariant)
                    AppToolTip { visible: reportChangeReasonButton.hovered; text: Texts.text(L10n, "safetyReportWhy") }
                    onClicked: report.changeReason()
                }
            }
            Rectangle {
                objectName: "report-child-hint"
                visible: report.reason === "childSafety"
                Layout.fillWidth: true
                implicitHeight: hint.implicitHeight + 32
                radius: 12
                color: Theme.scheme.errorContainer
                Text {
                    id: hint
                    x: 16
                    y: 16
                    width: parent.width - 32
                    text: Texts.text(L10n, "safetyReportChildHint")
                    font: Theme.text.bodyMedium
                    color: Theme.scheme.onErrorContainer
                    wrapMode: Text.Wrap
                }
            }
            Text {
                Layout.fillWidth: true
                text: Texts.text(L10n, "safetyReportConsentTitle")
                font: Theme.text.titleMedium
                color: Theme.scheme.onSurface
            }
            RowLayout {
                Layout.fillWidth: true
                spacing: 12
                SafetyIcon { Layout.alignment: Qt.AlignTop; name: "chats/lock_outline"; tint: Theme.scheme.primary }
                Text {
                    Layout.fillWidth: true
                    text: Texts.text(L10n, "safetyReportConsentBody")
                    font: Theme.text.bodyMedium
                    color: Theme.scheme.onSurfaceVariant
                    wrapMode: Text.Wrap
                }
            }
            LoadingIndicator {
                objectName: "report-preview-loading"
                visible: report.previewState === "loading"
                Layout.alignment: Qt.AlignHCenter
            }
            RowLayout {
                objectName: "report-no-messages"
                visible: report.previewState === "done" && report.previewItems.count === 0
                Layout.fillWidth: true
                spacing: 12
                SafetyIcon { name: "chats/info_outline" }
                Text {
                    Layout.fillWidth: true
                    text: Texts.text(L10n, "safetyReportNoMessages")
                    font: Theme.text.bodyMedium
                    color: Theme.scheme.onSurfaceVariant
                    wrapMode: Text.Wrap
                }
            }
            Rectangle {
                objectName: "report-preview"
                visible: report.previewState === "done" && report.previewItems.count > 0
                Layout.fillWidth: true
                implicitHeight: items.implicitHeight + 16
                radius: 12
                color: Theme.scheme.surfaceContainerHigh
                Column {
                    id: items
                    y: 8
                    width: parent.width
                    Repeater {
                        model: report.previewItems
                        delegate: Item {
                            id: previewItem
                            required property var model
                            objectName: "report-item-" + model.id
                            width: items.width
                            height: Math.max(56, texts.implicitHeight + 16)
                            SafetyIcon { x: 16; y: 16; name: "chats/" + previewItem.model.icon }
                            Column {
                                id: texts
                                x: 56
                                y: 8
                                width: parent.width - 72
                                Text {
                                    textFormat: Text.PlainText
                                    width: parent.width
                                    text: previewItem.model.title
                                    maximumLineCount: 4
                                    elide: Text.ElideRight
                                    wrapMode: Text.Wrap
                                    font: Theme.text.bodyLarge
                                    color: Theme.scheme.onSurface
                                }
                                Text {
                                    textFormat: Text.PlainText
                                    width: parent.width
                                    text: previewItem.model.subtitle
                                    font: Theme.text.bodySmall
                                    color: Theme.scheme.onSurfaceVariant
                                    elide: Text.ElideRight
                                }
                            }
                        }
                    }
                }
            }
            Text {
                Layout.fillWidth: true
                text: Texts.text(L10n, "safetyReportComment")
                font: Theme.text.bodySmall
                color: Theme.scheme.onSurfaceVariant
            }
            Rectangle {
                Layout.fillWidth: true
                implicitHeight: Math.min(Math.max(comment.implicitHeight, 2 * 22 + 16), 5 * 22 + 16)
                radius: 4
                color: "transparent"
                border.color: comment.activeFocus ? Theme.scheme.primary : Theme.scheme.outline
                B.ScrollView {
                    anchors.fill: parent
                    B.TextArea {
                        id: comment
                        objectName: "report-comment"
                        wrapMode: TextEdit.Wrap
                        padding: 8
                        font: Theme.text.bodyLarge
                        color: Theme.scheme.onSurface
                        placeholderText: Texts.text(L10n, "safetyReportComment")
                        text: report.comment
                        onTextChanged: {
                            // The field takes no more than the limit.
                            if (text.length > 1000) { const at = cursorPosition; text = text.substring(0, 1000); cursorPosition = Math.min(at, 1000) }
                            if (report.comment !== text) report.comment = text
                        }
                    }
                }
            }
            Text {
                textFormat: Text.PlainText
                objectName: "report-comment-counter"
                Layout.alignment: Qt.AlignRight
                text: comment.length + "/1000"
                font: Theme.text.bodySmall
                color: Theme.scheme.onSurfaceVariant
            }
            ListTile {
                id: alsoBlock
                objectName: "report-also-block"
                visible: report.canBlock
                Layout.fillWidth: true
                text: report.blockLabel
                leading: Component { SafetyIcon { name: "safety/block"; tint: Theme.scheme.error } }
                trailing: Component {
                    AppSwitch {
                        objectName: "report-also-block-switch"
                        checked: report.block
                        onToggled: report.block = checked
                    }
                }
                onClicked: report.block = !report.block
            }
            FilledButton {
                id: sendButton
                objectName: "report-send"
                Layout.fillWidth: true
                Layout.topMargin: 8
                danger: true
                enabled: !report.sending
                text: Texts.text(L10n, "safetyReportSend")
                // Made with the button rather than deferred: its width follows the row.
                contentItem: sendContent
                Item {
                    id: sendContent
                    implicitHeight: 20
                    implicitWidth: sendRow.implicitWidth
                    Row {
                        id: sendRow
                        anchors.centerIn: parent
                        spacing: 8
                        visible: !report.sending
                        SafetyIcon { size: 18; name: "chats/send"; tint: sendButton.ink; anchors.verticalCenter: parent.verticalCenter }
                        Text { textFormat: Text.PlainText; text: sendButton.text; font: sendButton.font; color: sendButton.ink; anchors.verticalCenter: parent.verticalCenter }
                    }
                    LoadingIndicator {
                        objectName: "report-sending"
                        anchors.centerIn: parent
                        width: 18
                        height: 18
                        visible: report.sending
                    }
                }
                onClicked: report.send()
            }
        }
    }
}
