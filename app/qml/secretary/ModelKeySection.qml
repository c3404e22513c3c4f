pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import Orlind.Base
import Orlind.Design
import Orlind.Controls
import Orlind.Secretary

// The secretary's model: which one it uses, a field to paste a key of one's own with a
// hint of what it looks like, the check, and removing the stored key.
ColumnLayout {
    id: section
    spacing: 8
    property bool simple: false
    function t(key) { return Texts.text(L10n, key) }
    function say(key, args) { return key.length > 0 && L10n ? L10n.live.format(key, args) : "" }
    function icon(name, color) { return "image://icon/chats/icons/" + name + "?color=" + color.toString().substring(1) }

    ModelKeySectionModel {
        id: keys
    }

    RowLayout {
        Layout.fillWidth: true
        spacing: 12
        Image {
            width: 24; height: 24; sourceSize.width: 24; sourceSize.height: 24
            source: keys.good ? section.icon("check_circle", Theme.scheme.primary)
                              : section.icon("error_outline", Theme.scheme.onSurfaceVariant)
        }
        Text {
            objectName: "secretary-model-status"
            Layout.fillWidth: true
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            text: section.say(keys.statusKey, keys.statusArgs)
            font: Theme.text.bodyMedium
            color: Theme.scheme.onSurface
        }
        TextButton {
            objectName: "secretary-key-remove"
            visible: keys.hasOwn
            text: section.t("secretaryKeyRemove")
            onClicked: keys.remove()
        }
    }
    AppTextField {
        id: field
        objectName: "secretary-key-field"
        Layout.fillWidth: true
        placeholderText: section.t(activeFocus || length > 0 ? "secretaryKeyField" : "secretaryKeyHint")
        echoMode: TextInput.Password
        passwordCharacter: "•"
        inputMethodHints: Qt.ImhSensitiveData | Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase | Qt.ImhHiddenText
        text: keys.text
        onTextEdited: keys.text = text
        onAccepted: keys.check()
    }
    Text {
        objectName: "secretary-key-line"
        Layout.fillWidth: true
        Layout.leftMargin: 16
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        maximumLineCount: 3
        elide: Text.ElideRight
        text: section.say(keys.lineKey, keys.lineArgs)
        font: Theme.text.bodySmall
        color: Theme.scheme.onSurfaceVariant
    }
    FilledButton {
        objectName: "secretary-key-check"
        Layout.fillWidth: true
        Layout.preferredHeight: section.simple ? 56 : 44
        enabled: keys.canCheck
        text: section.t(keys.busy ? "secretaryKeyChecking" : "secretaryKeyCheck")
        onClicked: keys.check()
    }
    Text {
        objectName: "secretary-key-message"
        visible: keys.messageKey.length > 0
        Layout.fillWidth: true
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        text: section.say(keys.messageKey, keys.messageArgs)
        font: Theme.text.bodyMedium
        color: keys.error ? Theme.scheme.error : Theme.scheme.primary
    }
    // A key whose shape several providers issue goes only to the one the person picks.
    Flow {
        objectName: "secretary-key-choices"
        visible: keys.choices.length > 0
        Layout.fillWidth: true
        spacing: 8
        Repeater {
            model: keys.choices
            delegate: OutlinedButton {
                required property int index
                required property string modelData
                objectName: "secretary-key-choice-" + modelData
                text: keys.choiceLabels[index] ?? modelData
                enabled: !keys.busy
                onClicked: keys.check(modelData)
            }
        }
    }
}
