pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Dialogs
import QtQuick.Layouts
import QtQuick.Templates as T
import Orlind.Base
import Orlind.Design
import Orlind.Controls
import Orlind.Chats
import Orlind.Settings

// The local coding agent of this computer: what it is, its one-time setup step by
// step, the folders with their bots, and the automatic start.
Rectangle {
    id: page
    objectName: "claude-page"
    color: Theme.tokens.scaffoldBackground
    property var args: ({})
    // Nothing of the agent is offered where it cannot run on this computer.
    readonly property bool ready: agent.available && agent.state === "ready"
    readonly property bool simple: AppWide.settings ? AppWide.settings.simpleMode : false
    function t(key) { return Texts.text(L10n, key) }
    function f(key, values) { return L10n ? L10n.live.format(key, values) : "" }
    function idleLabel(minutes) {
        if (minutes === 0) return page.t("claudeIdleNever")
        if (minutes % 60 === 0) return page.f("claudeIdleHours", [minutes / 60])
        return page.f("claudeAutostartMinutes", [minutes])
    }

    ClaudeAgentPageModel { id: agent }

    AppBar {
        id: bar
        anchors.top: parent.top
        width: parent.width
        title: page.t("claudeTitle")
        leading: [
            BackButton {
                objectName: "claude-back"
                onClicked: AppWide.router.back()
            }
        ]
    }
    BusyIndicator {
        anchors.centerIn: parent
        visible: !agent.loaded
        running: visible
    }
    Flickable {
        objectName: "claude-list"
        visible: agent.loaded
        anchors.top: bar.bottom
        anchors.bottom: parent.bottom
        anchors.horizontalCenter: parent.horizontalCenter
        width: Math.min(parent.width, 720)
        contentHeight: column.implicitHeight + 32
        clip: true
        ColumnLayout {
            id: column
            x: 16
            y: 16
            width: parent.width - 32
            spacing: 12

            Card {
                objectName: "claude-intro"
                Layout.fillWidth: true
                ColumnLayout {
                    id: intro
                    width: parent.width
                    spacing: 8
                    RowLayout {
                        spacing: 12
                        BotGlyph { objectName: "claude-intro-glyph"; size: 32; color: Theme.scheme.primary }
                        Text {
                            Layout.fillWidth: true
                            textFormat: Text.PlainText
                            wrapMode: Text.Wrap
                            text: page.t("claudeIntroTitle")
                            font: Theme.text.titleMedium
                            color: Theme.scheme.onSurface
                        }
                    }
                    // What the agent does here, only where it can run here.
                    Text {
                        objectName: "claude-intro-text"
                        visible: agent.available
                        Layout.fillWidth: true
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        text: page.t("claudeIntroDesktop")
                        font: Theme.text.bodyMedium
                        color: Theme.scheme.onSurface
                    }
                    Text {
                        objectName: "claude-intro-needs"
                        visible: agent.available && !page.ready
                        Layout.fillWidth: true
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        text: page.t("claudeIntroPrivacy") + "\n\n" + page.t("claudeIntroNeeds")
                        font: Theme.text.bodySmall
                        color: Theme.scheme.onSurfaceVariant
                    }
                }
            }

            // Nothing to set up or start where the agent cannot run on this computer.
            Text {
                objectName: "claude-unavailable"
                visible: !agent.available
                Layout.fillWidth: true
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                text: page.t("claudeNotAvailableHere")
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                font: Theme.text.bodyMedium
                color: Theme.scheme.onSurfaceVariant
            }
            Text {
                visible: agent.available && !page.ready
                textFormat: Text.PlainText
                text: page.t("claudeSetupTitle")
                font: Theme.text.titleSmall
                color: Theme.scheme.primary
            }
            FilledButton {
                objectName: "claude-install"
                visible: agent.available && !page.ready
                enabled: !agent.installing && !agent.pageBusy
                text: agent.installing ? page.t("claudeInstalling") : page.t("claudeInstall")
                onClicked: agent.install()
            }

            Card {
                objectName: "claude-state-ready"
                visible: page.ready
                Layout.fillWidth: true
                ColumnLayout {
                    id: readyColumn
                    width: parent.width
                    spacing: 8
                    Text {
                        Layout.fillWidth: true
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        text: "\u2714 " + page.t("claudeReady")
                        font: Theme.text.titleSmall
                        color: Theme.scheme.primary
                    }
                    Text {
                        textFormat: Text.PlainText
                        text: page.t("claudeHowTitle")
                        font: Theme.text.labelLarge
                        color: Theme.scheme.onSurface
                    }
                    RowLayout {
                        Layout.fillWidth: true
                        spacing: 4
                        Text {
                            objectName: "claude-how-command"
                            Layout.fillWidth: true
                            textFormat: Text.PlainText
                            wrapMode: Text.Wrap
                            text: page.t("claudeHowCommand")
                            font: Theme.text.bodyMedium
                            color: Theme.scheme.onSurfaceVariant
                        }
                        IconButton {
                            id: copyButton
                            objectName: "claude-copy-command"
                            implicitWidth: 32
                            implicitHeight: 32
                            padding: 6
                            icon.width: 20
                            icon.height: 20
                            icon.source: "image://icon/chats/icons/content_copy?color=" + Theme.scheme.onSurfaceVariant.toString().substring(1)
                            onClicked: agent.copyCommand()
                            AppToolTip { visible: copyButton.hovered; text: page.t("copyAction") }
                        }
                    }
                    Text {
                        Layout.fillWidth: true
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        text: page.t("claudeHowFirstDesktop")
                        font: Theme.text.bodyMedium
                        color: Theme.scheme.onSurfaceVariant
                    }
                }
            }
            Flow {
                visible: page.ready
                Layout.fillWidth: true
                spacing: 8
                FilledButton {
                    objectName: "claude-new-bot"
                    enabled: !agent.pageBusy
                    text: page.t("newBot")
                    onClicked: newBotSheet.ask()
                }
                OutlinedButton {
                    objectName: "claude-start-in"
                    enabled: !agent.pageBusy
                    text: page.t("claudeStartIn")
                    onClicked: folderPicker.open()
                }
            }
            Text {
                visible: page.ready
                textFormat: Text.PlainText
                text: page.t("claudeFolders")
                font: Theme.text.titleSmall
                color: Theme.scheme.primary
            }
            Text {
                objectName: "claude-no-folders"
                visible: page.ready && agent.sessions.length === 0
                Layout.fillWidth: true
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                text: page.t("claudeNoFolders")
                font: Theme.text.bodyMedium
                color: Theme.scheme.onSurfaceVariant
            }
            Repeater {
                model: page.ready ? agent.sessions : []
                delegate: Card {
                    id: session
                    required property var modelData
                    objectName: "claude-session-" + modelData.userName
                    Layout.fillWidth: true
                        ColumnLayout {
                        id: sessionColumn
                        width: parent.width
                        spacing: 6
                        RowLayout {
                            Layout.fillWidth: true
                            Text {
                                Layout.fillWidth: true
                                textFormat: Text.PlainText
                                text: session.modelData.botName
                                font: Theme.text.titleMedium
                                color: Theme.scheme.onSurface
                            }
                            BusyIndicator {
                                visible: session.modelData.busy
                                running: visible
                                implicitWidth: 20
                                implicitHeight: 20
                            }
                            Text {
                                objectName: "claude-session-" + session.modelData.userName + "-"
                                            + (session.modelData.running ? "running" : "stopped")
                                visible: !session.modelData.busy
                                textFormat: Text.PlainText
                                text: session.modelData.running ? "\u25cf " + page.t("claudeRunning")
                                                                : "\u2016 " + page.t("claudeStopped")
                                font: Theme.text.labelMedium
                                color: session.modelData.running ? Theme.scheme.primary : Theme.scheme.onSurfaceVariant
                            }
                        }
                        Text {
                            Layout.fillWidth: true
                            textFormat: Text.PlainText
                            wrapMode: Text.Wrap
                            text: session.modelData.folder + "\n"
                                  + (session.modelData.lastStartedAt
                                     ? page.f("claudeLastStarted", [Qt.formatDateTime(session.modelData.lastStartedAt, "d MMM yyyy HH:mm")])
                                     : page.t("claudeNeverStarted"))
                            font: Theme.text.bodySmall
                            color: Theme.scheme.onSurfaceVariant
                        }
                        Flow {
                            Layout.fillWidth: true
                            spacing: 8
                            FilledButton {
                                objectName: "claude-open-chat-" + session.modelData.userName
                                tonal: true
                                text: page.t("claudeOpenChat")
                                onClicked: agent.openChat(session.modelData.userName, session.modelData.botName)
                            }
                            OutlinedButton {
                                objectName: (session.modelData.running ? "claude-stop-" : "claude-start-")
                                            + session.modelData.userName
                                enabled: !session.modelData.busy
                                text: session.modelData.running ? page.t("claudeStop") : page.t("claudeStart")
                                onClicked: session.modelData.running ? agent.stop(session.modelData.folder)
                                                                     : agent.startIn(session.modelData.folder)
                            }
                            TextButton {
                                objectName: "claude-forget-" + session.modelData.userName
                                ink: Theme.scheme.error
                                enabled: !session.modelData.busy
                                text: page.t("claudeForget")
                                onClicked: confirm.ask(page.f("claudeForgetTitle", [session.modelData.botName]),
                                                       page.t("claudeForgetText"), page.t("claudeForget"),
                                                       "claude-forget-confirm", session.modelData.folder)
                            }
                        }
                    }
                }
            }

            Card {
                objectName: "claude-autostart-card"
                visible: page.ready && agent.autostartLoaded
                Layout.fillWidth: true
                ColumnLayout {
                    id: autoColumn
                    width: parent.width
                    ListTile {
                        Layout.fillWidth: true
                        enabled: !agent.pageBusy && !agent.installing
                        text: page.t("claudeAutostart")
                        subtitle: page.t("claudeAutostartHintDesktop")
                        trailing: Component {
                            AppSwitch {
                                objectName: "claude-autostart"
                                enabled: !agent.pageBusy && !agent.installing
                                checked: agent.autostartEnabled
                                onToggled: agent.setAutostartEnabled(checked)
                            }
                        }
                        onClicked: agent.setAutostartEnabled(!agent.autostartEnabled)
                    }
                    RowLayout {
                        visible: agent.autostartEnabled
                        Layout.fillWidth: true
                        Layout.leftMargin: 16
                        Layout.rightMargin: 16
                        Text {
                            Layout.fillWidth: true
                            textFormat: Text.PlainText
                            text: page.t("claudeAutostartIdle")
                            font: Theme.text.bodyMedium
                            color: Theme.scheme.onSurface
                        }
                        OutlinedButton {
                            objectName: "claude-idle"
                            enabled: !agent.pageBusy && !agent.installing
                            text: page.idleLabel(agent.idleMinutes)
                            onClicked: idleMenu.open()
                            PopupMenu {
                                id: idleMenu
                                Repeater {
                                    model: agent.idleChoices
                                    delegate: MenuEntry {
                                        required property int modelData
                                        objectName: "claude-idle-" + modelData
                                        text: page.idleLabel(modelData)
                                        onTriggered: agent.setIdleMinutes(modelData)
                                    }
                                }
                            }
                        }
                    }
                }
            }

            Rectangle {
                objectName: "claude-error"
                visible: agent.error.length > 0
                Layout.fillWidth: true
                implicitHeight: errorText.implicitHeight + 24
                radius: 12
                color: Theme.scheme.errorContainer
                Text {
                    id: errorText
                    x: 12
                    y: 12
                    width: parent.width - 24
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    text: agent.error
                    font: Theme.text.bodyMedium
                    color: Theme.scheme.onErrorContainer
                }
            }

            Text {
                visible: agent.steps.length > 0
                textFormat: Text.PlainText
                text: page.t("claudeSteps")
                font: Theme.text.titleSmall
                color: Theme.scheme.primary
            }
            Repeater {
                model: agent.steps
                delegate: Rectangle {
                    id: step
                    required property var modelData
                    readonly property bool waiting: modelData.state === "needsUser"
                    objectName: "step-" + modelData.id + "-" + modelData.state
                    Layout.fillWidth: true
                    implicitHeight: stepRow.implicitHeight + 16
                    radius: 12
                    color: waiting ? Theme.scheme.tertiaryContainer : "transparent"
                    RowLayout {
                        id: stepRow
                        x: 8
                        y: 8
                        width: parent.width - 16
                        spacing: 12
                        Text {
                            Layout.alignment: Qt.AlignTop
                            textFormat: Text.PlainText
                            text: ({"running": "\u25cc", "done": "\u2714", "skipped": "\u2713",
                                    "failed": "\u2716", "needsUser": "\u270b"})[step.modelData.state] || "\u25cb"
                            font: Theme.text.titleMedium
                            color: step.modelData.state === "failed" ? Theme.scheme.error
                                 : step.waiting ? Theme.scheme.tertiary
                                 : step.modelData.state === "done" ? Theme.scheme.primary
                                 : Theme.scheme.onSurfaceVariant
                        }
                        ColumnLayout {
                            Layout.fillWidth: true
                            spacing: 2
                            Text {
                                Layout.fillWidth: true
                                textFormat: Text.PlainText
                                wrapMode: Text.Wrap
                                text: step.modelData.title
                                font: Theme.text.bodyLarge
                                color: Theme.scheme.onSurface
                            }
                            Text {
                                visible: text.length > 0
                                Layout.fillWidth: true
                                textFormat: Text.PlainText
                                wrapMode: Text.Wrap
                                text: (step.waiting ? [page.t("claudeNeedsUser"), step.modelData.detail, page.t("claudeNeedsUserHelp")]
                                                    : [step.modelData.detail]).filter(x => x.length > 0).join("\n")
                                font: Theme.text.bodySmall
                                color: Theme.scheme.onSurfaceVariant
                            }
                        }
                    }
                }
            }

            Divider {
                visible: page.ready || (agent.available && agent.state === "error")
                Layout.fillWidth: true
            }
            Flow {
                visible: page.ready || (agent.available && agent.state === "error")
                Layout.fillWidth: true
                spacing: 8
                OutlinedButton {
                    objectName: "claude-reinstall"
                    visible: page.ready && !page.simple
                    enabled: !agent.pageBusy && !agent.installing
                    text: page.t("claudeUpdate")
                    onClicked: agent.install()
                }
                TextButton {
                    objectName: "claude-uninstall"
                    ink: Theme.scheme.error
                    enabled: !agent.pageBusy && !agent.installing
                    text: page.t("claudeUninstall")
                    onClicked: confirm.ask(page.t("claudeUninstallTitle"), page.t("claudeUninstallText"),
                                           page.t("claudeUninstall"), "claude-uninstall-confirm", "")
                }
            }
        }
    }

    NewBotSheet { id: newBotSheet }
    FolderDialog {
        id: folderPicker
        onAccepted: agent.startInPicked(selectedFolder)
    }

    // Asks before a forget or the removal; `folder` empty means the removal.
    AppDialog {
        id: confirm
        property string text: ""
        property string yes: ""
        property string key: ""
        property string folder: ""
        function ask(title, text, yes, key, folder) {
            confirm.title = title
            confirm.text = text
            confirm.yes = yes
            confirm.key = key
            confirm.folder = folder
            open()
        }
        width: Math.min(page.width - 48, 420)
        closePolicy: T.Popup.CloseOnEscape | T.Popup.CloseOnPressOutside
        contentItem: Text {
            text: confirm.text
            textFormat: Text.PlainText
            font: Theme.text.bodyMedium
            color: Theme.scheme.onSurfaceVariant
            wrapMode: Text.Wrap
        }
        footer: Row {
            layoutDirection: Qt.RightToLeft
            spacing: 8
            padding: 16
            FilledButton {
                objectName: confirm.key
                danger: true
                text: confirm.yes
                onClicked: {
                    confirm.close()
                    if (confirm.folder.length > 0) agent.forget(confirm.folder)
                    else agent.uninstall()
                }
            }
            TextButton {
                text: page.t("cancel")
                onClicked: confirm.close()
            }
        }
    }
}
