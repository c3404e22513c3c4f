pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Templates as T
import Orlind.Base
import Orlind.Design
import Orlind.Controls
import Orlind.Chats

// Edits one topic of the editor's working list: icon, name, and the locked
// and closed switches (General has no closed switch and may stay nameless).
// Save hands the answer to the editor's controller; anything else drops it.
AppDialog {
    id: dialog
    objectName: "topic-dialog"
    property var controller: null
    property bool simple: false
    property int index: -1
    property string topicId: ""
    property bool general: false
    property bool isNew: true
    property string emoji: ""
    property bool topicLocked: false
    property bool topicClosed: false
    title: Texts.text(L10n, isNew ? "gv2TopicNew" : "gv2TopicEdit")
    width: 448
    // `start`: what the controller's openDialog gave.
    function ask(start) {
        index = start.index
        topicId = start.id
        general = start.general
        isNew = start.isNew
        emoji = start.emoji
        topicLocked = start.locked
        topicClosed = start.closed
        nameField.text = start.title
        open()
        nameField.forceActiveFocus()
    }
    // The fields are made with the dialog, whose code reaches them by id, and shown as
    // its content.
    readonly property Column fields: Column {
        spacing: 12
        Row {
            spacing: 12
            width: parent.width
            T.Button {
                id: iconButton
                objectName: "topic-icon-pick"
                anchors.verticalCenter: parent.verticalCenter
                implicitWidth: 52
                implicitHeight: 52
                contentItem: Item {
                    TopicIcon {
                        anchors.centerIn: parent
                        size: 26
                        emoji: dialog.emoji
                        general: dialog.topicId.length === 0
                    }
                }
                background: Rectangle {
                    radius: width / 2
                    color: iconButton.hovered ? Theme.tokens.iconButtonHover : "transparent"
                }
                AppToolTip { visible: iconButton.hovered; text: Texts.text(L10n, "gv2TopicIcon") }
                onClicked: emojiPopup.open()
            }
            Column {
                width: parent.width - iconButton.width - parent.spacing
                AppTextField {
                    id: nameField
                    objectName: "topic-name"
                    width: parent.width
                    placeholderText: Texts.text(L10n, "gv2TopicName")
                    maximumLength: 60
                    Text {
                        objectName: "topic-name-hint"
                        visible: dialog.general && nameField.text.length === 0 && nameField.activeFocus
                        x: nameField.leftPadding
                        anchors.bottom: parent.bottom
                        anchors.bottomMargin: Theme.tokens.textFieldPaddingV
                        text: Texts.text(L10n, "gv2TopicGeneral")
                        font: nameField.font
                        color: Theme.scheme.onSurfaceVariant
                    }
                }
                Text {
                    textFormat: Text.PlainText
                    objectName: "topic-name-counter"
                    width: parent.width
                    horizontalAlignment: Text.AlignRight
                    text: nameField.length + "/60"
                    font: Theme.text.bodySmall
                    color: Theme.scheme.onSurfaceVariant
                }
            }
        }
        ListTile {
            width: parent.width
            text: Texts.text(L10n, "gv2TopicLockedSwitch")
            trailing: Component {
                AppSwitch {
                    objectName: "topic-locked"
                    checked: dialog.topicLocked
                    onToggled: { dialog.topicLocked = checked; checked = Qt.binding(() => dialog.topicLocked) }
                }
            }
            onClicked: dialog.topicLocked = !dialog.topicLocked
        }
        ListTile {
            visible: !dialog.general
            width: parent.width
            text: Texts.text(L10n, "gv2TopicClosedSwitch")
            trailing: Component {
                AppSwitch {
                    objectName: "topic-closed"
                    checked: dialog.topicClosed
                    onToggled: { dialog.topicClosed = checked; checked = Qt.binding(() => dialog.topicClosed) }
                }
            }
            onClicked: dialog.topicClosed = !dialog.topicClosed
        }
    }
    contentItem: fields
    footer: Row {
        layoutDirection: Qt.RightToLeft
        spacing: 8
        padding: 16
        FilledButton {
            objectName: "topic-save"
            text: Texts.text(L10n, "save")
            enabled: !!dialog.controller && dialog.controller.canSave(dialog.general, nameField.text)
            onClicked: {
                const c = dialog.controller
                const args = [dialog.index, dialog.topicId, nameField.text, dialog.emoji, dialog.topicLocked, dialog.topicClosed]
                dialog.close()
                c.answer(args[0], args[1], args[2], args[3], args[4], args[5])
            }
        }
        TextButton {
            objectName: "topic-cancel"
            text: Texts.text(L10n, "cancel")
            onClicked: dialog.close()
        }
    }

    T.Popup {
        id: emojiPopup
        parent: T.Overlay.overlay
        width: parent ? parent.width : 0
        height: parent ? parent.height : 0
        padding: 0
        background: null
        onOpened: picker.open()
        EmojiPicker {
            id: picker
            anchors.fill: parent
            simple: dialog.simple
            title: Texts.text(L10n, "gv2TopicIcon")
            onVisibleChanged: if (!visible) emojiPopup.close()
            onPicked: (e) => { if (dialog) dialog.emoji = e }
        }
    }
}
