import QtQuick
import Orlind.Base
import Orlind.Design
import Orlind.Controls

// The person's own name for a contact: save a name (blanks remove it, as
// "Reset name" does), reset it when one is set, or cancel (dismissing counts
// as cancel). `renamed` carries the trimmed name, "" for a reset.
Item {
    id: root
    property bool canReset: false
    property bool simple: false
    signal renamed(string name)

    visible: false
    z: 22
    function ask(current, hasOwnName) {
        canReset = hasOwnName
        nameField.text = current
        visible = true
        nameField.forceActiveFocus()
        nameField.selectAll()
    }
    function close() { visible = false }
    function save() {
        close()
        renamed(nameField.text.trim())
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
                text: Texts.text(L10n, "contactRename")
                font: Theme.tokens.dialogTitle
                color: Theme.tokens.dialogTitleColor
            }
            Column {
                width: parent.width
                spacing: 4
                AppTextField {
                    id: nameField
                    objectName: "peer-name-field"
                    width: parent.width
                    placeholderText: Texts.text(L10n, "nameLabel")
                    font: root.simple ? Theme.text.titleLarge : Theme.text.bodyLarge
                    inputMethodHints: Qt.ImhNoPredictiveText
                    Keys.onReturnPressed: root.save()
                    Keys.onEnterPressed: root.save()
                    Keys.onEscapePressed: root.close()
                }
                Text {
                    width: parent.width
                    text: Texts.text(L10n, "contactRenameHint")
                    font: Theme.text.bodySmall
                    color: Theme.scheme.onSurfaceVariant
                    wrapMode: Text.Wrap
                }
            }
            Flow {
                width: parent.width
                layoutDirection: Qt.RightToLeft
                spacing: 8
                FilledButton {
                    objectName: "peer-name-save"
                    text: Texts.text(L10n, "save")
                    onClicked: root.save()
                }
                TextButton {
                    objectName: "peer-name-cancel"
                    text: Texts.text(L10n, "cancel")
                    onClicked: root.close()
                }
                TextButton {
                    objectName: "peer-name-reset"
                    visible: root.canReset
                    text: Texts.text(L10n, "contactRenameReset")
                    onClicked: { root.close(); root.renamed("") }
                }
            }
        }
    }
}
