import QtQuick
import Orlind.Design
import Orlind.Controls
import "ChatTexts.js" as Texts

// Renames a contact for oneself: save a name, reset it to the one they gave
// (when one of one's own is set), or cancel (dismissing counts as cancel).
Item {
    id: root
    property bool canReset: false
    signal renamed(string name)

    visible: false
    z: 22
    function ask(current, hasCustom) {
        canReset = hasCustom
        nameField.text = current
        visible = true
        nameField.forceActiveFocus()
        nameField.selectAll()
    }
    function close() { visible = false }
    function save() {
        if (nameField.text.trim().length === 0) return
        close()
        renamed(nameField.text)
    }

    Rectangle {
        anchors.fill: parent
        color: Design.alpha(Theme.scheme.scrim, 0.32)
        MouseArea { anchors.fill: parent; onClicked: root.close() }
    }
    Rectangle {
        objectName: "rename-dialog"
        anchors.centerIn: parent
        width: Math.min(parent.width - 48, 400)
        height: column.implicitHeight + 48
        radius: Theme.tokens.dialogRadius
        color: Theme.tokens.dialogBackground
        MouseArea { anchors.fill: parent }
        Column {
            id: column
            x: 24
            y: 24
            width: parent.width - 48
            spacing: 16
            Text {
                width: parent.width
                text: Texts.text(l10n, "contactRename")
                font: Theme.tokens.dialogTitle
                color: Theme.tokens.dialogTitleColor
            }
            AppTextField {
                id: nameField
                objectName: "rename-field"
                width: parent.width
                placeholderText: Texts.text(l10n, "nameLabel")
                maximumLength: 100
                Keys.onReturnPressed: root.save()
                Keys.onEnterPressed: root.save()
                Keys.onEscapePressed: root.close()
            }
            Flow {
                width: parent.width
                layoutDirection: Qt.RightToLeft
                spacing: 8
                FilledButton {
                    objectName: "rename-save"
                    enabled: nameField.text.trim().length > 0
                    text: Texts.text(l10n, "save")
                    onClicked: root.save()
                }
                TextButton {
                    objectName: "rename-cancel"
                    text: Texts.text(l10n, "cancel")
                    onClicked: root.close()
                }
                TextButton {
                    objectName: "rename-reset"
                    visible: root.canReset
                    text: Texts.text(l10n, "contactRenameReset")
                    onClicked: { root.close(); root.renamed("") }
                }
            }
        }
    }
}
