pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import Orlind.Base
import Orlind.Design
import Orlind.Controls
import Orlind.Secretary
import Orlind.Chats
import Orlind.App
import Orlind.Settings

// The secretary's own page: the owner's chat with the secretary, suggestions, the
// composer and the on/off card of the calls duty.
Rectangle {
    id: page
    objectName: "secretary-home"
    color: Theme.tokens.scaffoldBackground
    property var args: ({})
    readonly property bool simple: AppWide.settings ? AppWide.settings.simpleMode : false
    // The chat answers, or a voice message is being heard.
    readonly property bool busy: chat.busy || voiceIn.transcribing
    // The on-screen keyboard's area, empty where there is none.
    readonly property var inputMethod: Qt.inputMethod
    readonly property bool keyboardShown: !!inputMethod && inputMethod.keyboardRectangle.height > 0
    function t(key) { return Texts.text(L10n, key) }
    function icon(name, color) { return "image://icon/chats/icons/" + name + "?color=" + color.toString().substring(1) }
    function send(text) {
        chat.send(text)
    }
    function sendField() {
        if (chat.send(field.text)) field.text = ""
    }
    function snackOf(key) {
        snack.close()
        snack.text = page.t(key)
        snack.open()
    }

    SecretaryDutyModel { id: dutyModel }
    SecretaryChatModel {
        id: chat
        localeName: L10n ? L10n.localeName : "en"
    }
    SecretaryChatVoice {
        id: voiceIn
        chat: chat
        language: L10n ? L10n.localeName : "en"
        onSnack: (key) => page.snackOf(key)
    }
    TeamFeedbackController { id: team }

    Rectangle {
        id: bar
        anchors.top: parent.top
        width: parent.width
        height: 64
        color: Theme.scheme.surface
        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: 4
            anchors.rightMargin: 8
            spacing: 12
            // The page opens from the chat list and covers the tab bar: the way back to it.
            BackButton {
                objectName: "secretary-home-back"
                onClicked: AppWide.router.back()
            }
            SecretaryGlyph { size: 30; active: dutyModel.calls }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 0
                Text {
                    Layout.fillWidth: true
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    text: page.t("secretaryTitle")
                    font: Theme.text.titleMedium
                    color: Theme.scheme.onSurface
                }
                Text {
                    objectName: "secretary-home-state"
                    Layout.fillWidth: true
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    text: page.t(dutyModel.calls ? "secretaryHomeStateOn" : "secretaryHomeStateOff")
                    font: Theme.text.bodySmall
                    color: dutyModel.calls ? Theme.scheme.primary : Theme.scheme.onSurfaceVariant
                }
            }
            IconButton {
                objectName: "secretary-team"
                visible: team.available
                icon.source: "image://icon/secretary/icons/support_agent?color=" + Theme.scheme.onSurfaceVariant.toString().substring(1)
                Accessible.name: page.t("teamWrite")
                onClicked: team.openTeamChat(false)
            }
            IconButton {
                objectName: "secretary-home-settings"
                icon.source: "image://icon/secretary/icons/tune?color=" + Theme.scheme.onSurfaceVariant.toString().substring(1)
                Accessible.name: page.t("settings")
                onClicked: dutyModel.openSettings()
            }
        }
    }

    ColumnLayout {
        anchors.top: bar.bottom
        anchors.bottom: parent.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.margins: 8
        spacing: 8

        ListView {
            id: list
            objectName: "secretary-chat"
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.maximumWidth: 900
            Layout.alignment: Qt.AlignHCenter
            clip: true
            spacing: 6
            verticalLayoutDirection: ListView.BottomToTop
            // Newest first, as the list grows from the bottom: the busy bubble, the chat
            // lines, then the welcome, which is not part of the stored chat.
            model: {
                const rows = []
                if (page.busy) rows.push({ kind: "busy", index: -1, fromOwner: false, text: "", connectAi: false, rules: false })
                const lines = chat.messages
                for (let i = lines.length - 1; i >= 0; --i) {
                    const m = lines[i]
                    rows.push({ kind: "line", index: i, fromOwner: m.fromOwner, text: m.text, connectAi: m.connectAi, rules: m.rules })
                }
                rows.push({ kind: "welcome", index: -1, fromOwner: false, text: page.t("secretaryChatWelcome"), connectAi: false, rules: false })
                return rows
            }
            delegate: Item {
                id: row
                required property var modelData
                width: ListView.view.width
                height: bubble.height
                Rectangle {
                    id: bubble
                    objectName: row.modelData.kind === "busy" ? "secretary-chat-busy"
                              : row.modelData.kind === "line" ? "msg-" + row.modelData.index : "secretary-chat-welcome"
                    readonly property bool mine: row.modelData.fromOwner
                    anchors.right: mine ? parent.right : undefined
                    anchors.left: mine ? undefined : parent.left
                    width: Math.min(row.width * 0.82, body.implicitWidth + 28)
                    height: body.implicitHeight + 20
                    radius: 18
                    color: mine ? Theme.scheme.primary : Theme.scheme.surface
                    border.width: mine ? 0 : 1
                    border.color: Theme.scheme.outlineVariant
                    // The corner next to the speaker is sharper.
                    Rectangle {
                        width: 18; height: 18
                        anchors.bottom: parent.bottom
                        anchors.right: bubble.mine ? parent.right : undefined
                        anchors.left: bubble.mine ? undefined : parent.left
                        radius: 6
                        color: parent.color
                        border.width: parent.border.width
                        border.color: parent.border.color
                        z: -1
                    }
                    ColumnLayout {
                        id: body
                        x: 14
                        y: 10
                        width: Math.min(row.width * 0.82 - 28, implicitWidth)
                        spacing: 6
                        TypingDots {
                            visible: row.modelData.kind === "busy"
                        }
                        TextEdit {
                            visible: row.modelData.kind !== "busy" && !row.modelData.rules
                            Layout.maximumWidth: row.width * 0.82 - 28
                            readOnly: true
                            selectByMouse: true
                            textFormat: TextEdit.PlainText
                            wrapMode: TextEdit.Wrap
                            text: row.modelData.text
                            font: Theme.text.bodyMedium
                            color: bubble.mine ? Theme.scheme.onPrimary : Theme.scheme.onSurface
                        }
                        FilledButton {
                            objectName: "secretary-chat-connect-ai"
                            visible: row.modelData.connectAi
                            tonal: true
                            icon.source: "image://icon/secretary/icons/key?color=" + Theme.scheme.onSecondaryContainer.toString().substring(1)
                            text: page.t("secretaryChatConnectAi")
                            onClicked: dutyModel.openSettings()
                        }
                        // A rules line always shows the rules as they are now.
                        Text {
                            visible: row.modelData.rules
                            textFormat: Text.PlainText
                            text: page.t(chat.rules.length > 0 ? "secretaryRulesTitleDesktop" : "secretaryRulesNone")
                            font: Theme.text.bodyMedium
                            color: Theme.scheme.onSurface
                        }
                        Flow {
                            visible: row.modelData.rules && chat.rules.length > 0
                            Layout.maximumWidth: row.width * 0.82 - 28
                            Layout.preferredWidth: row.width * 0.82 - 28
                            spacing: 6
                            Repeater {
                                model: row.modelData.rules ? chat.rules : []
                                delegate: Rectangle {
                                    id: chip
                                    required property var modelData
                                    objectName: "rule-" + modelData.topic
                                    radius: 8
                                    height: 32
                                    width: chipRow.implicitWidth + 16
                                    color: Theme.scheme.secondaryContainer
                                    RowLayout {
                                        id: chipRow
                                        anchors.centerIn: parent
                                        spacing: 4
                                        Image {
                                            width: 18; height: 18; sourceSize.width: 18; sourceSize.height: 18
                                            source: page.icon(chip.modelData.kind === "important" ? "star"
                                                            : chip.modelData.kind === "notSpam" ? "check_circle_outline" : "do_not_disturb",
                                                              Theme.scheme.onSecondaryContainer)
                                        }
                                        Text {
                                            textFormat: Text.PlainText
                                            text: chip.modelData.label + " · " + page.t(chip.modelData.kind === "important" ? "secretaryRuleKindImportant"
                                                                                     : chip.modelData.kind === "notSpam" ? "secretaryRuleKindNotSpam" : "secretaryRuleKindSpam")
                                            font: Theme.text.labelMedium
                                            color: Theme.scheme.onSecondaryContainer
                                        }
                                        Text {
                                            objectName: "rule-" + chip.modelData.topic + "-delete"
                                            textFormat: Text.PlainText
                                            text: "✕"
                                            font: Theme.text.labelMedium
                                            color: Theme.scheme.onSecondaryContainer
                                            TapHandler { onTapped: chat.removeRule(chip.modelData.topic) }
                                        }
                                    }
                                }
                            }
                        }
                    }
                }
            }
        }

        ListView {
            objectName: "secretary-suggestions"
            Layout.fillWidth: true
            Layout.preferredHeight: 48
            orientation: ListView.Horizontal
            spacing: 8
            clip: true
            model: ["secretaryChatSuggestToday", "secretaryChatSuggestImportant", "secretaryChatSuggestWeek", "secretaryChatSuggestRules"]
            delegate: OutlinedButton {
                required property string modelData
                objectName: "secretary-suggestion-" + modelData
                y: 4
                text: page.t(modelData)
                onClicked: page.send(text)
            }
        }

        // While a voice message records, the recording bar alone.
        RecordingBar {
            Layout.fillWidth: true
            visible: voiceIn.recording
            voice: voiceIn
            simple: page.simple
        }
        RowLayout {
            Layout.fillWidth: true
            visible: !voiceIn.recording
            spacing: 8
            AppTextField {
                id: field
                objectName: "secretary-chat-field"
                Layout.fillWidth: true
                placeholderText: page.t("secretaryChatHint")
                maximumLength: 600
                inputMethodHints: Qt.ImhNone
                onAccepted: page.sendField()
            }
            FilledButton {
                objectName: "secretary-chat-send"
                visible: field.text.trim().length > 0
                enabled: !page.busy
                Layout.preferredWidth: 52
                Layout.preferredHeight: 52
                icon.source: page.icon("send", Theme.scheme.onPrimary)
                Accessible.name: page.t("send")
                onClicked: page.sendField()
            }
            IconButton {
                objectName: "secretary-chat-mic"
                visible: field.text.trim().length === 0
                icon.source: page.icon("mic", Theme.scheme.onSurfaceVariant)
                Accessible.name: page.t("recordVoice")
                onClicked: voiceIn.start()
            }
        }

        SecretarySwitchCard {
            Layout.fillWidth: true
            duty: dutyModel
            simple: page.simple
            visible: !page.keyboardShown
        }
    }

    SnackBar {
        id: snack
        Timer { running: snack.visible; interval: 3000; onTriggered: snack.close() }
    }
}
