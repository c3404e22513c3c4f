pragma ComponentBehavior: Bound
import QtQuick
import Orlind.Base
import Orlind.Design
import Orlind.Controls
import Orlind.Chats

// What the new-bot sheet shows: the form for a bot on a project folder, and the
// folders to pick from. The sheet loads it anew on each opening.
Flickable {
    id: flick
    objectName: "new-bot-sheet"
    // The sheet acts on these: open the chat with that id, or close.
    signal chatChosen(string id)
    signal closeAsked()
    implicitHeight: body.implicitHeight
    contentHeight: body.implicitHeight
    clip: true
    NewBotSheetController {
        id: bot
        onOpenChat: (id) => flick.chatChosen(id)
    }
    Column {
        id: body
        width: flick.width
        spacing: 12
        Row {
            spacing: 12
            TintedIcon { anchors.verticalCenter: parent.verticalCenter; size: 34; name: "smart_toy"; tint: Theme.scheme.primary }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: Texts.text(L10n, "newBot")
                font: Theme.text.headlineSmall
                color: Theme.scheme.onSurface
            }
        }
        Text {
            width: parent.width
            text: Texts.text(L10n, "newBotHint")
            font: Theme.text.bodyMedium
            color: Theme.scheme.onSurfaceVariant
            wrapMode: Text.WordWrap
        }
        LoadingIndicator {
            objectName: "new-bot-loading-ring"
            visible: bot.mode === "loading"
            anchors.horizontalCenter: parent.horizontalCenter
        }
        Text {
            objectName: "new-bot-no-claude"
            visible: bot.mode === "none"
            width: parent.width
            // The same word as the settings give of this computer: the agent does not run here.
            text: Texts.text(L10n, "claudeNotAvailableHere")
            font: Theme.text.bodyLarge
            color: Theme.scheme.onSurface
            wrapMode: Text.WordWrap
        }
        Column {  // the form
            visible: bot.mode === "remote"
            width: parent.width
            spacing: 12
            Row {
                objectName: "new-bot-offline"
                visible: !bot.online
                width: parent.width
                spacing: 8
                TintedIcon { id: offIcon; name: "cloud_off"; tint: Theme.scheme.error }
                Text {
                    width: parent.width - offIcon.width - 8
                    text: Texts.text(L10n, "newBotOffline")
                    font: Theme.text.bodyMedium
                    color: Theme.scheme.onSurfaceVariant
                    wrapMode: Text.WordWrap
                }
            }
            AppTextField {
                id: nameField
                objectName: "new-bot-name"
                width: parent.width
                enabled: !bot.busy
                placeholderText: activeFocus || length > 0 ? Texts.text(L10n, "newBotFolderName")
                                                           : Texts.text(L10n, "newBotFolderNameHint")
                onAccepted: bot.createFromName(text)
            }
            FilledButton {
                objectName: "new-bot-create"
                text: Texts.text(L10n, "newBotCreate")
                enabled: !bot.busy && nameField.text.trim().length > 0
                onClicked: bot.createFromName(nameField.text)
            }
            Column {
                visible: bot.busy
                width: parent.width
                spacing: 6
                Rectangle {
                    width: parent.width; height: 4; radius: 2
                    color: Theme.scheme.surfaceContainerHighest
                    Rectangle { width: parent.width * 0.4; height: 4; radius: 2; color: Theme.scheme.primary }
                }
                Text {
                    objectName: "new-bot-working"
                    text: Texts.text(L10n, "newBotWorking")
                    font: Theme.text.bodyMedium
                    color: Theme.scheme.onSurfaceVariant
                }
            }
            Text {
                textFormat: Text.PlainText
                objectName: "new-bot-error"
                visible: bot.error.length > 0
                width: parent.width
                text: L10n && bot.error.length > 0 ? L10n.live.format("newBotFailed", [bot.error]) : ""
                font: Theme.text.bodyMedium
                color: Theme.scheme.error
                wrapMode: Text.WordWrap
            }
            Column {
                visible: bot.info.length > 0
                width: parent.width
                spacing: 8
                Text {
                    textFormat: Text.PlainText
                    objectName: "new-bot-info"
                    width: parent.width
                    text: !L10n || bot.info.length === 0 ? ""
                          : bot.info === "newBotNoAnswer" ? L10n.live.format("newBotNoAnswer", [bot.channelTitle])
                          : Texts.text(L10n, bot.info)
                    font: Theme.text.bodyMedium
                    color: Theme.scheme.onSurface
                    wrapMode: Text.WordWrap
                }
                Row {
                    spacing: 8
                    FilledButton {
                        objectName: "new-bot-done"
                        text: Texts.text(L10n, "done")
                        onClicked: flick.closeAsked()
                    }
                    OutlinedButton {
                        objectName: "new-bot-open-channel"
                        text: Texts.text(L10n, "newBotOpenChat")
                        onClicked: flick.chatChosen(bot.channelId)
                    }
                }
            }
            Text {
                text: Texts.text(L10n, "newBotPick")
                font: Theme.text.titleSmall
                color: Theme.scheme.primary
            }
            Row {
                objectName: "new-bot-loading"
                visible: bot.listLoading
                spacing: 8
                LoadingIndicator { width: 18; height: 18 }
                Text {
                    text: Texts.text(L10n, "newBotLoading")
                    font: Theme.text.bodyMedium
                    color: Theme.scheme.onSurfaceVariant
                }
            }
            Text {
                objectName: "new-bot-no-folders"
                visible: !bot.listLoading && bot.folders.count === 0
                width: parent.width
                text: Texts.text(L10n, "newBotNoFolders")
                font: Theme.text.bodyMedium
                color: Theme.scheme.onSurfaceVariant
                wrapMode: Text.WordWrap
            }
            Repeater {
                model: bot.folders
                delegate: ListTile {
                    required property var model
                    objectName: "new-bot-folder-" + model.label
                    width: parent ? parent.width : 0
                    enabled: !bot.busy
                    text: model.label
                    leading: Component { TintedIcon { name: "folder"; tint: Theme.scheme.onSurfaceVariant } }
                    trailing: Component { TintedIcon { name: "chevron_right"; tint: Theme.scheme.onSurfaceVariant } }
                    onClicked: bot.pickFolder(model.data)
                }
            }
        }
    }
}
