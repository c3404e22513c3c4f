pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import Orlind.Base
import Orlind.Design
import Orlind.Controls
import Orlind.Secretary

// How the secretary talks about the owner: the gender its greetings decline by, how it
// refers to the owner (the greeting callers would hear follows the typing), the note it
// may pass on, and the language calls start in.
ColumnLayout {
    id: section
    spacing: 8
    property bool simple: false
    function t(key) { return Texts.text(L10n, key) }
    function say(key, args) { return key.length > 0 && L10n ? L10n.live.format(key, args) : "" }

    SecretaryPersonaSectionModel { id: persona }

    Text {
        Layout.topMargin: 20
        textFormat: Text.PlainText
        text: section.t("secretaryAboutYou")
        font: Theme.text.titleSmall
        color: Theme.scheme.primary
    }
    Text {
        Layout.fillWidth: true
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        text: section.t("secretaryGender")
        font: Theme.text.bodyMedium
        color: Theme.scheme.onSurfaceVariant
    }
    SegmentedButton {
        objectName: "secretary-gender"
        Layout.fillWidth: true
        Layout.preferredHeight: section.simple ? 56 : 44
        readonly property var names: ["male", "female", "neutral"]
        labels: [section.t("secretaryGenderMale"), section.t("secretaryGenderFemale"), section.t("secretaryGenderNeutral")]
        keys: ["secretary-gender-male", "secretary-gender-female", "secretary-gender-neutral"]
        currentIndex: Math.max(0, names.indexOf(persona.gender))
        onActivated: (i) => persona.chooseGender(names[i])
    }
    AppTextField {
        id: referenceField
        objectName: "secretary-reference"
        Layout.fillWidth: true
        Layout.topMargin: 8
        placeholderText: section.t("secretaryReference")
        maximumLength: 60
        text: persona.reference
        onTextEdited: persona.reference = text
        // The naming used when the field stays empty.
        Text {
            textFormat: Text.PlainText
            visible: referenceField.length === 0 && referenceField.activeFocus
            x: referenceField.leftPadding
            y: referenceField.topPadding
            width: referenceField.width - referenceField.leftPadding - referenceField.rightPadding
            elide: Text.ElideRight
            text: persona.defaultReference
            font: referenceField.font
            color: Theme.scheme.onSurfaceVariant
        }
    }
    Text {
        objectName: "secretary-reference-default"
        visible: persona.defaultReference.length > 0
        Layout.fillWidth: true
        Layout.leftMargin: 16
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        text: section.say("secretaryReferenceDefault", [persona.defaultReference])
        font: Theme.text.bodySmall
        color: Theme.scheme.onSurfaceVariant
    }
    Text {
        objectName: "secretary-greeting-preview"
        Layout.fillWidth: true
        Layout.topMargin: 4
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        text: section.say("secretaryGreetingPreview", [persona.greeting])
        font: Theme.text.bodyMedium
        color: Theme.scheme.onSurface
    }
    SheetTextArea {
        id: noteField
        objectName: "secretary-note"
        Layout.fillWidth: true
        Layout.topMargin: 8
        readonly property real lineHeight: Math.ceil(font.pixelSize * 1.4)
        implicitHeight: Math.min(Math.max(contentHeight, 2 * lineHeight), 4 * lineHeight) + topPadding + bottomPadding
        label: section.t("secretaryNote")
        maxLength: 300
        text: persona.note
        onEdited: (text) => { if (text !== persona.note) persona.note = text }
        Text {
            textFormat: Text.PlainText
            visible: noteField.length === 0 && noteField.activeFocus
            x: noteField.leftPadding
            y: noteField.topPadding
            width: noteField.width - noteField.leftPadding - noteField.rightPadding
            wrapMode: Text.Wrap
            text: section.t("secretaryNoteHint")
            font: noteField.font
            color: Theme.scheme.onSurfaceVariant
        }
    }
    Text {
        objectName: "secretary-note-help"
        Layout.fillWidth: true
        Layout.leftMargin: 16
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        maximumLineCount: 3
        elide: Text.ElideRight
        text: section.t("secretaryNoteHelp")
        font: Theme.text.bodySmall
        color: Theme.scheme.onSurfaceVariant
    }
    Text {
        objectName: "secretary-call-language"
        Layout.fillWidth: true
        Layout.topMargin: 8
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        text: section.say("secretaryCallLanguageDesktop", [persona.languageName])
        font: Theme.text.bodySmall
        color: Theme.scheme.onSurfaceVariant
    }
    Text {
        objectName: "secretary-language-issue"
        visible: persona.issueKey.length > 0
        Layout.fillWidth: true
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        text: section.say(persona.issueKey, [persona.issueLanguageName])
        font: Theme.text.bodySmall
        color: Theme.scheme.error
    }
}
