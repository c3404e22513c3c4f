import QtQuick
import Orlind.Base
import Orlind.Design
import Orlind.Controls
import Orlind.Groups

// A pasted or typed invite link, opened on the join screen.
Column {
    id: field
    property bool fieldEnabled: true
    spacing: 8
    function hex(c) { return c.toString().substring(1) }
    function icon(name, c) { return "image://icon/chats/icons/" + name + "?color=" + hex(c) }

    JoinByLinkController { id: controller }

    Item {
        width: parent.width
        height: linkField.height
        AppTextField {
            id: linkField
            objectName: "join-link-field"
            width: parent.width - paste.width - 8
            enabled: field.fieldEnabled
            placeholderText: activeFocus || length > 0 ? controller.hint : Texts.text(L10n, "groupInviteLink")
            inputMethodHints: Qt.ImhUrlCharactersOnly | Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase
            text: controller.text
            onTextEdited: controller.text = text
            onAccepted: controller.open()
        }
        IconButton {
            id: paste
            objectName: "join-link-paste"
            anchors.right: parent.right
            anchors.verticalCenter: linkField.verticalCenter
            enabled: field.fieldEnabled
            icon.source: field.icon("content_copy", Theme.scheme.onSurfaceVariant)
            Accessible.name: Texts.text(L10n, "scanPaste")
            onClicked: controller.paste()
        }
    }
    Text {
        textFormat: Text.PlainText
        objectName: "join-link-error"
        visible: controller.error.length > 0
        width: parent.width
        text: Texts.text(L10n, controller.error)
        color: Theme.scheme.error
        font: Theme.text.bodySmall
        wrapMode: Text.Wrap
    }
    OutlinedButton {
        objectName: "join-link-open"
        width: parent.width
        enabled: field.fieldEnabled
        text: Texts.text(L10n, "forwardOpen")
        onClicked: controller.open()
    }
}
