pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T
import Orlind.Base
import Orlind.Design
import Orlind.Controls
import Orlind.Safety

// What deleting the account removes, one confirmation, then the deletion and the sign-out.
Rectangle {
    id: page
    objectName: "delete-account-page"
    color: Theme.tokens.scaffoldBackground
    property var args: ({})
    readonly property alias controller: deleter

    DeleteAccountController {
        id: deleter
        onConfirmNeeded: { dialog.answered = false; dialog.open() }
    }

    AppBar {
        id: bar
        anchors.top: parent.top
        width: parent.width
        title: Texts.text(L10n, "safetyDeleteAccount")
        leading: [
            BackButton {
                objectName: "delete-account-back"
                onClicked: AppWide.router.pop()
            }
        ]
    }

    Flickable {
        anchors.top: bar.bottom
        anchors.bottom: parent.bottom
        anchors.horizontalCenter: parent.horizontalCenter
        width: Math.min(parent.width, 640)
        contentHeight: column.implicitHeight + 32
        clip: true
        ColumnLayout {
            id: column
            x: 16
            y: 16
            width: parent.width - 32
            spacing: 16
            Text {
                Layout.fillWidth: true
                text: Texts.text(L10n, "safetyDeleteWhatGoes")
                font: Theme.text.titleLarge
                color: Theme.scheme.onSurface
                wrapMode: Text.Wrap
            }
            Repeater {
                model: [
                    { icon: "safety/person_off", key: "safetyDeleteGoes1" },
                    { icon: "chats/chat_bubble_outline", key: "safetyDeleteGoes2" },
                    { icon: "chats/devices", key: "safetyDeleteGoes3" },
                    { icon: "safety/group_off", key: "safetyDeleteGoes4" },
                    { icon: "safety/hide_image", key: "safetyDeleteGoes5" }
                ]
                delegate: RowLayout {
                    id: goes
                    required property var modelData
                    Layout.fillWidth: true
                    spacing: 16
                    SafetyIcon { name: goes.modelData.icon; tint: Theme.scheme.error }
                    Text {
                        textFormat: Text.PlainText
                        Layout.fillWidth: true
                        text: Texts.text(L10n, goes.modelData.key)
                        font: Theme.text.bodyLarge
                        color: Theme.scheme.onSurface
                        wrapMode: Text.Wrap
                    }
                }
            }
            Text {
                Layout.fillWidth: true
                text: Texts.text(L10n, "safetyDeleteStaysDesktop")
                font: Theme.text.bodyLarge
                color: Theme.scheme.onSurfaceVariant
                wrapMode: Text.Wrap
            }
            Text {
                Layout.fillWidth: true
                text: Texts.text(L10n, "safetyDeleteNoUndo")
                font: Theme.text.titleMedium
                color: Theme.scheme.error
                wrapMode: Text.Wrap
            }
            FilledButton {
                id: button
                objectName: "delete-account-button"
                Layout.fillWidth: true
                Layout.minimumHeight: 56
                danger: true
                enabled: !deleter.busy
                text: Texts.text(L10n, deleter.busy ? "safetyDeleting" : "safetyDeleteButton")
                contentItem: Item {
                    implicitHeight: 24
                    // The row is the only child (no id: the content item is deferred).
                    implicitWidth: children[0].implicitWidth
                    Row {
                        anchors.centerIn: parent
                        spacing: 8
                        SafetyIcon { visible: !deleter.busy; name: "safety/delete_forever"; tint: button.ink; anchors.verticalCenter: parent.verticalCenter }
                        LoadingIndicator { visible: deleter.busy; width: 20; height: 20; anchors.verticalCenter: parent.verticalCenter }
                        Text { textFormat: Text.PlainText; text: button.text; font: button.font; color: button.ink; anchors.verticalCenter: parent.verticalCenter }
                    }
                }
                onClicked: deleter.requestDelete()
            }
        }
    }

    AppDialog {
        id: dialog
        property bool answered: false
        function reply(yes) { answered = true; close(); deleter.answer(yes) }
        parent: T.Overlay.overlay
        x: parent ? (parent.width - width) / 2 : 0
        y: parent ? (parent.height - height) / 2 : 0
        width: Math.min((parent ? parent.width : 400) - 48, 400)
        closePolicy: T.Popup.CloseOnEscape | T.Popup.CloseOnPressOutside
        onClosed: if (!answered) { answered = true; deleter.answer(undefined) }
        header: Column {
            padding: 24
            bottomPadding: 0
            spacing: 16
            SafetyIcon { anchors.horizontalCenter: parent.horizontalCenter; name: "safety/warning"; tint: Theme.scheme.error }
            Text {
                width: dialog.width - 48
                horizontalAlignment: Text.AlignHCenter
                text: Texts.text(L10n, "safetyDeleteConfirmTitle")
                font: Theme.tokens.dialogTitle
                color: Theme.tokens.dialogTitleColor
                wrapMode: Text.Wrap
            }
        }
        contentItem: Text {
            textFormat: Text.PlainText
            // The popup itself is no item: its content carries the dialog's name.
            objectName: "delete-account-dialog"
            width: dialog.availableWidth
            text: deleter.confirmBody
            font: Theme.text.bodyMedium
            color: Theme.scheme.onSurfaceVariant
            wrapMode: Text.Wrap
        }
        footer: Row {
            layoutDirection: Qt.RightToLeft
            spacing: 8
            padding: 16
            FilledButton {
                objectName: "delete-account-confirm"
                danger: true
                text: Texts.text(L10n, "safetyDeleteConfirmYes")
                onClicked: dialog.reply(true)
            }
            TextButton {
                objectName: "delete-account-cancel"
                text: Texts.text(L10n, "cancel")
                onClicked: dialog.reply(false)
            }
        }
    }
}
