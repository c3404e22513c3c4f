pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T
import Orlind.Base
import Orlind.Design
import Orlind.Controls
import Orlind.Chats
import Orlind.Profile
import Orlind.Settings
import Orlind.Update
import Orlind.Safety
import Orlind.App

// The settings hub: the account's cards at the top, then the sections. Every control writes
// its value at once; rows that need an account are left out while nobody is signed in.
Rectangle {
    id: page
    objectName: "settings-page"
    color: Theme.tokens.scaffoldBackground
    property var args: ({})
    readonly property var selfTest: AppWide.selfTest
    readonly property var tools: AppState.callDebugTools
    readonly property var settings: AppWide.settings
    readonly property bool signedIn: hub.signedIn
    readonly property bool rtl: !!AppState.app && AppState.app.rightToLeft
    // Big text on a small window: controls go under their row's title.
    readonly property bool crowded: !!AppState.app && AppState.app.textScaleFactor >= 1.4 && width < 600
    function t(key) { return Texts.text(L10n, key) }

    // The rows above grow with the text: while the text size or simple mode changes, the list
    // scrolls with the layout so that the control that changed it stays where it was, under
    // the pointer or the keys that move it, until the layout has settled.
    property Item heldItem: null
    property real heldAt: 0
    function holdPlace(item) {
        heldItem = item
        heldAt = item.y - settingsList.contentY
        holdTimer.restart()
    }
    function keepPlace() {
        if (!heldItem) return
        const most = Math.max(0, settingsList.contentHeight - settingsList.height)
        settingsList.contentY = Math.max(0, Math.min(most, heldItem.y - heldAt))
    }
    Timer { id: holdTimer; interval: 500; onTriggered: page.heldItem = null }
    // Once the layout's moves of this turn are done.
    Timer { id: placeKeeper; interval: 0; onTriggered: page.keepPlace() }
    Connections {
        target: page.heldItem
        function onYChanged() { placeKeeper.restart() }
    }
    function icon(name) { return "image://icon/chats/icons/" + name + "?color=" + Theme.scheme.onSurfaceVariant.toString().substring(1) }
    Component.onCompleted: if (selfTest) selfTest.start()

    SettingsHub { id: hub }
    MyProfileController { id: profile }
    TeamFeedbackController { id: team }
    ClaudeAgentPageModel { id: agent }
    PhoneDiscoveryTileController {
        id: discovery
        onFailed: { snack.text = page.t("findByPhoneError"); snack.open() }
    }
    BackgroundSectionController { id: background }
    BackupTileController {
        id: backup
        l10n: L10n
        onResetFinished: (key) => { snack.text = page.t(key); snack.open() }
    }
    ShareAppController {
        id: share
        onShared: { shareSheet.close(); snack.text = page.t(share.copies ? "groupLinkCopied" : "copied"); snack.open() }
    }

    component Header: Text {
        Layout.leftMargin: 16
        Layout.topMargin: 24
        Layout.bottomMargin: 8
        textFormat: Text.PlainText
        font: Theme.text.titleSmall
        color: Theme.scheme.primary
    }
    component RowIcon: Image {
        property string glyph
        width: 24; height: 24
        sourceSize.width: 24; sourceSize.height: 24
        source: page.icon(glyph)
    }
    // A row with a switch at its end; `on` is the stored value, `toggle` writes a new one.
    component SwitchRow: ListTile {
        id: switchRow
        property bool on: false
        property string glyph
        signal toggle(bool value)
        Layout.fillWidth: true
        leading: Component { RowIcon { glyph: switchRow.glyph } }
        trailing: Component {
            AppSwitch {
                objectName: switchRow.objectName + "-switch"
                checked: switchRow.on
                enabled: switchRow.enabled
                onToggled: { const v = checked; checked = Qt.binding(() => switchRow.on); switchRow.toggle(v) }
            }
        }
        onClicked: toggle(!on)
    }
    // A row that opens a page; it ends in a chevron.
    component LinkRow: ListTile {
        id: linkRow
        property string glyph
        Layout.fillWidth: true
        leading: Component { RowIcon { glyph: linkRow.glyph } }
        trailing: Component { RowIcon { glyph: "chevron_right" } }
    }
    // A rounded card in the primary container colour: a main row with a chevron and
    // the card's further rows under it.
    component AccentCard: Rectangle {
        id: card
        property string title
        property string subtitle
        property string glyph
        default property alias rows: more.data
        signal open()
        Layout.fillWidth: true
        Layout.leftMargin: 16
        Layout.rightMargin: 16
        Layout.topMargin: 8
        implicitHeight: cardColumn.implicitHeight
        radius: 16
        color: Theme.scheme.primaryContainer
        ColumnLayout {
            id: cardColumn
            width: parent.width
            spacing: 0
            ListTile {
                objectName: card.objectName + "-open"
                Layout.fillWidth: true
                text: card.title
                subtitle: card.subtitle
                leading: Component {
                    Rectangle {
                        width: 36; height: 36; radius: 18
                        color: Theme.scheme.primary
                        Image {
                            anchors.centerIn: parent
                            width: 20; height: 20
                            sourceSize.width: 20; sourceSize.height: 20
                            source: "image://icon/chats/icons/" + card.glyph + "?color=" + Theme.scheme.onPrimary.toString().substring(1)
                        }
                    }
                }
                trailing: Component { RowIcon { glyph: "chevron_right" } }
                onClicked: card.open()
            }
            ColumnLayout {
                id: more
                Layout.fillWidth: true
                spacing: 0
            }
        }
    }

    AppBar {
        id: bar
        anchors.top: parent.top
        width: parent.width
        title: page.t("settings")
    }
    Flickable {
        id: settingsList
        objectName: "settings-list"
        anchors.top: bar.bottom
        anchors.bottom: parent.bottom
        anchors.horizontalCenter: parent.horizontalCenter
        width: Math.min(parent.width, 640)
        contentHeight: column.implicitHeight + 24
        clip: true
        ColumnLayout {
            id: column
            width: parent.width
            spacing: 0

            ListTile {
                id: profileRow
                objectName: "settings-profile"
                visible: page.signedIn
                Layout.fillWidth: true
                readonly property string name: profile.name.trim()
                readonly property string phoneShown: hub.phone !== "" ? PhoneFormat.shown(hub.phone, page.rtl) : ""
                text: name !== "" ? name : phoneShown !== "" ? phoneShown : page.t("profileAdd")
                subtitle: name !== "" ? phoneShown : page.t("profileAdd")
                font: Theme.text.titleLarge
                leading: Component {
                    PersonAvatar {
                        objectName: "settings-profile-avatar"
                        name: profileRow.name
                        picture: profile.avatarUrl
                        size: 30
                    }
                }
                trailing: Component { RowIcon { glyph: "edit" } }
                onClicked: AppWide.router.go("/settings/profile")
            }
            ListTile {
                objectName: "settings-team"
                visible: page.signedIn && team.available
                Layout.fillWidth: true
                text: page.t("teamWrite")
                subtitle: page.t("teamWriteShort")
                leading: Component {
                    Rectangle {
                        objectName: "team-avatar"
                        width: 32; height: 32
                        radius: 0.6 * 16
                        color: Theme.scheme.surfaceContainerHigh
                        Accessible.name: page.t("teamChatName")
                        Image {
                            anchors.fill: parent
                            anchors.margins: 0.32 * 16
                            sourceSize.width: 32; sourceSize.height: 32
                            source: "qrc:/qml/onboarding/brand/orlind-mark.svg"
                        }
                    }
                }
                trailing: Component { RowIcon { glyph: "chevron_right" } }
                onClicked: team.openTeamChat(true)
            }
            AccentCard {
                objectName: "devices"
                visible: page.signedIn
                title: page.t("devices")
                subtitle: page.t("settingsDevicesShort")
                glyph: "devices"
                onOpen: AppWide.router.go("/settings/devices")
            }
            AccentCard {
                objectName: "settings-claude"
                visible: page.signedIn
                // The assistant is named once it is set up here; until then the card says what kind it is.
                title: page.t(agent.available && agent.state === "ready" ? "settingsClaudeShort" : "settingsCodingAgent")
                glyph: "smart_toy"
                onOpen: AppWide.router.go("/settings/claude")
                ListTile {
                    objectName: "settings-new-bot"
                    Layout.fillWidth: true
                    text: page.t("newBot")
                    font: Texts.font(Theme.tokens.listTileTitle, Font.DemiBold)
                    leading: Component { RowIcon { glyph: "add" } }
                    onClicked: newBot.ask()
                }
                // Where the agent cannot run on this computer, the card says so and offers none of it.
                Text {
                    objectName: "settings-claude-unavailable"
                    visible: page.signedIn && agent.loaded && !agent.available
                    Layout.fillWidth: true
                    Layout.leftMargin: 16
                    Layout.rightMargin: 16
                    Layout.bottomMargin: 12
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    text: page.t("claudeNotAvailableHere")
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                    font: Theme.text.bodyMedium
                    color: Theme.scheme.onSurfaceVariant
                }
                // The agent's sessions as its manager lists them; a stopped one starts here.
                Repeater {
                    model: page.signedIn && agent.available ? agent.sessions : []
                    delegate: RowLayout {
                        id: sessionRow
                        required property var modelData
                        objectName: "settings-claude-session-" + modelData.botName
                        Layout.fillWidth: true
                        spacing: 0
                        ListTile {
                            Layout.fillWidth: true
                            text: sessionRow.modelData.botName
                            font: Texts.font(Theme.tokens.listTileTitle, Font.DemiBold)
                            subtitle: page.t(sessionRow.modelData.running ? "claudeRunning" : "claudeStopped")
                            leading: Component {
                                Image {
                                    width: 24; height: 24
                                    sourceSize.width: 24; sourceSize.height: 24
                                    source: "image://icon/chats/icons/" + (sessionRow.modelData.running ? "done" : "pause") + "?color="
                                            + (sessionRow.modelData.running ? Theme.chat.online : Theme.scheme.onPrimaryContainer).toString().substring(1)
                                }
                            }
                        }
                        FilledButton {
                            id: start
                            objectName: "settings-claude-start-" + sessionRow.modelData.botName
                            visible: !sessionRow.modelData.running
                            Layout.rightMargin: 12
                            text: page.t("claudeStart")
                            contentItem: Row {
                                spacing: 6
                                Image {
                                    anchors.verticalCenter: parent.verticalCenter
                                    width: 18; height: 18
                                    sourceSize.width: 18; sourceSize.height: 18
                                    source: "image://icon/chats/icons/play_arrow?color=" + start.ink.toString().substring(1)
                                }
                                Text {
                                    anchors.verticalCenter: parent.verticalCenter
                                    textFormat: Text.PlainText
                                    text: start.text
                                    font: start.font
                                    color: start.ink
                                }
                            }
                            // The status shows how the start went.
                            onClicked: agent.startIn(sessionRow.modelData.folder)
                        }
                    }
                }
            }
            AccountProtectionCard { visible: page.signedIn; Layout.fillWidth: true }

            AccentCard {
                objectName: "settings-secretary"
                visible: page.signedIn
                title: page.t("secretaryTitle")
                glyph: "smart_toy"
                onOpen: AppWide.router.go("/settings/secretary")
            }

            Header { text: page.t("sectionNotifications") }
            SwitchRow {
                id: desktopRow
                objectName: "desktop-notifications"
                text: page.t("settingsDesktopNotificationsShort")
                // On, but nothing on this desktop would show them: said, not pretended.
                subtitle: on && !hub.notificationsReach ? page.t("settingsNotificationsNoService") : ""
                wrapSubtitle: true
                Accessible.description: subtitle
                glyph: "volume_up"
                on: !!page.settings && page.settings.desktopNotifications
                onToggle: (v) => page.settings.setDesktopNotifications(v)
            }
            SwitchRow {
                objectName: "notification-preview"
                text: page.t("notificationPreview")
                glyph: "visibility"
                enabled: desktopRow.on
                on: !!page.settings && page.settings.notificationPreview
                onToggle: (v) => page.settings.setNotificationPreview(v)
            }
            // Where the platform can keep the messenger running while the app is away.
            ColumnLayout {
                objectName: "settings-background"
                visible: background.offered
                Layout.fillWidth: true
                spacing: 0
                Header { text: page.t("sectionNotifications") }
                SwitchRow {
                    objectName: "background-mode"
                    text: page.t("settingsBackgroundShort")
                    subtitle: background.modeOn ? "" : page.t("settingsBackgroundCalls")
                    glyph: "refresh"
                    on: background.modeOn
                    onToggle: (v) => background.toggle(v)
                }
                ListTile {
                    objectName: "battery-needed"
                    visible: background.batteryKnown && !background.batteryAllowed
                    Layout.fillWidth: true
                    text: page.t("settingsBatteryNeeded")
                    leading: Component {
                        Image {
                            width: 24; height: 24
                            sourceSize.width: 24; sourceSize.height: 24
                            source: "image://icon/chats/icons/warning?color=" + Theme.scheme.error.toString().substring(1)
                        }
                    }
                    trailing: Component { RowIcon { glyph: "chevron_right" } }
                    onClicked: background.askBattery()
                }
                ListTile {
                    objectName: "battery-ok"
                    visible: background.batteryKnown && background.batteryAllowed
                    Layout.fillWidth: true
                    text: page.t("settingsBatteryOk")
                    leading: Component {
                        Image {
                            width: 24; height: 24
                            sourceSize.width: 24; sourceSize.height: 24
                            source: "image://icon/chats/icons/check_circle?color=" + Theme.chat.online.toString().substring(1)
                        }
                    }
                }
                SwitchRow {
                    objectName: "notification-preview"
                    text: page.t("notificationPreview")
                    glyph: "visibility"
                    on: !!page.settings && page.settings.notificationPreview
                    onToggle: (v) => page.settings.setNotificationPreview(v)
                }
            }

            Header { text: page.t("sectionAppearance") }
            ListTile {
                objectName: "settings-theme"
                Layout.fillWidth: true
                text: page.t("theme")
                leading: Component { RowIcon { glyph: "palette" } }
            }
            SegmentedButton {
                objectName: "theme-choice"
                Layout.fillWidth: true
                Layout.leftMargin: 16
                Layout.rightMargin: 16
                Layout.bottomMargin: 8
                readonly property var modes: ["system", "light", "dark"]
                labels: [page.t("themeSystem"), page.t("themeLight"), page.t("themeDark")]
                keys: ["theme-system", "theme-light", "theme-dark"]
                vertical: page.crowded
                currentIndex: Math.max(0, modes.indexOf(page.settings ? page.settings.themeMode : "system"))
                onActivated: (i) => page.settings.setThemeModeByName(modes[i])
            }
            ListTile {
                id: textRow
                objectName: "text-scale-row"
                Layout.fillWidth: true
                text: page.t("textSize")
                readonly property double scale: page.settings ? page.settings.textScale : 1.0
                leading: Component { RowIcon { glyph: "edit_outlined" } }
                trailing: Component {
                    Text {
                        objectName: "text-scale-label"
                        textFormat: Text.PlainText
                        text: hub.scaleLabel(textRow.scale)
                        font: Theme.text.bodyMedium
                        color: Theme.scheme.onSurfaceVariant
                    }
                }
            }
            TimerStepSlider {
                id: textScaleSlider
                objectName: "text-scale"
                Layout.fillWidth: true
                Layout.leftMargin: 16
                Layout.rightMargin: 16
                from: -6
                to: 6
                value: Math.round(hub.scaleToSlider(textRow.scale) * 6)
                Accessible.name: textRow.text
                Accessible.description: hub.scaleLabel(textRow.scale)
                onMoved: {
                    page.holdPlace(textScaleSlider)
                    page.settings.setTextScale(hub.sliderToScale(value / 6))
                }
            }
            SwitchRow {
                id: simpleModeRow
                objectName: "simple-mode"
                text: page.t("simpleMode")
                subtitle: page.t("simpleModeShort")
                glyph: "visibility"
                on: !!page.settings && page.settings.simpleMode
                onToggle: (v) => {
                    page.holdPlace(simpleModeRow)
                    page.settings.setSimpleMode(v)
                }
            }
            LinkRow {
                objectName: "settings-appearance"
                text: page.t("appearanceTitle")
                glyph: "image"
                onClicked: AppWide.router.openAppearance()
            }
            LinkRow {
                objectName: "settings-folders"
                text: page.t("chatFolders")
                subtitle: page.t("chatFoldersShort")
                glyph: "folders"
                onClicked: AppWide.router.go("/settings/folders")
            }
            SwitchRow {
                objectName: "developer-mode"
                text: page.t("developerMode")
                glyph: "checklist"
                on: hub.developerMode
                onToggle: (v) => hub.setDeveloperMode(v)
            }

            Header { text: page.t("sectionPrivacy") }
            AppLockTile { visible: page.signedIn; Layout.fillWidth: true }
            SwitchRow {
                objectName: "read-receipts"
                text: page.t("readReceipts")
                glyph: "done_all"
                on: !!page.settings && page.settings.readReceipts
                onToggle: (v) => page.settings.setReadReceipts(v)
            }
            SwitchRow {
                objectName: "net-probe"
                text: page.t("netProbeHelp")
                subtitle: page.t("netProbeShort")
                glyph: "refresh"
                on: hub.netProbe
                onToggle: (v) => hub.setNetProbe(v)
            }
            SwitchRow {
                objectName: "block-screenshots-global"
                text: page.t("secureGlobalShort")
                glyph: "screenshot"
                on: !!page.settings && page.settings.blockScreenshots
                onToggle: (v) => page.settings.setBlockScreenshots(v)
            }
            ListTile {
                id: timerRow
                objectName: "default-timer"
                Layout.fillWidth: true
                readonly property int seconds: page.settings ? page.settings.defaultChatTimerS : 0
                text: page.t("timerDefault")
                subtitle: hub.timerText(L10n.live, seconds)
                leading: Component { RowIcon { glyph: timerRow.seconds < 1 ? "timer_off" : "timer" } }
                onClicked: timerSheet.ask(seconds)
            }
            // The place of the voice-as-text fallback's settings; it stays empty here.
            Item { objectName: "voice-text-fallback-settings"; visible: false; Layout.fillWidth: true }
            SpeakVoiceSettingsTile { Layout.fillWidth: true }
            ListTile {
                id: discoveryRow
                objectName: "find-by-phone"
                visible: page.signedIn
                Layout.fillWidth: true
                text: page.t("findByPhone")
                subtitle: !discovery.known ? "" : discovery.hidden ? page.t("findByPhoneOff") : page.t("findByPhoneOn")
                enabled: discovery.known && !discovery.pending
                readonly property bool on: discovery.known && !discovery.hidden
                leading: Component { RowIcon { glyph: "phone" } }
                trailing: Component {
                    AppSwitch {
                        objectName: "find-by-phone-switch"
                        checked: discoveryRow.on
                        enabled: discoveryRow.enabled
                        onToggled: { const v = checked; checked = Qt.binding(() => discoveryRow.on); discovery.set(v) }
                    }
                }
                onClicked: discovery.set(!on)
            }
            LinkRow {
                objectName: "settings-blocked"
                visible: page.signedIn
                text: page.t("safetyBlockedContacts")
                glyph: "do_not_disturb"
                onClicked: SafetyState.safetyScreenServices.openBlockedContacts()
            }
            LinkRow {
                objectName: "settings-contacts"
                visible: page.signedIn
                text: page.t("contacts")
                glyph: "people"
                onClicked: AppWide.router.push("/contacts")
            }

            Header { text: page.t("sectionMedia") }
            LinkRow {
                objectName: "settings-media"
                text: page.t("mediaSettings")
                glyph: "photo_library"
                onClicked: AppWide.router.go("/settings/media")
            }

            Header { text: page.t("sectionAccount") }
            LinkRow {
                objectName: "settings-handle"
                visible: page.signedIn
                text: page.t("handleTitle")
                subtitle: hub.handle !== "" ? "@" + hub.handle : page.t("handleNone")
                glyph: "tag"
                onClicked: AppWide.router.go("/settings/handle")
            }
            // The automatic backup: its state, and opened, the move to a new phone and the reset.
            ColumnLayout {
                id: backupTile
                objectName: "settings-backup-tile"
                visible: page.signedIn && backup.available
                Layout.fillWidth: true
                spacing: 0
                property bool expanded: false
                ListTile {
                    objectName: "settings-backup"
                    Layout.fillWidth: true
                    wrapTitle: true
                    text: backup.summary
                    leading: Component { RowIcon { glyph: "upload" } }
                    trailing: Component {
                        Row {
                            spacing: 8
                            Spinner {
                                objectName: "settings-backup-running"
                                visible: backup.running || backup.busy
                                anchors.verticalCenter: parent.verticalCenter
                                size: 18
                                stroke: 2
                            }
                            RowIcon { glyph: backupTile.expanded ? "arrow_up" : "arrow_down" }
                        }
                    }
                    onClicked: { backupTile.expanded = !backupTile.expanded; if (backupTile.expanded) backup.refresh() }
                }
                // A backup kept back says why, under the time of the last one.
                Text {
                    objectName: "settings-backup-held"
                    visible: backup.heldBack.length > 0
                    Layout.fillWidth: true
                    Layout.leftMargin: 56
                    Layout.rightMargin: 16
                    Layout.bottomMargin: 8
                    textFormat: Text.PlainText
                    wrapMode: Text.WordWrap
                    font: Theme.text.bodyMedium
                    color: Theme.scheme.error
                    text: backup.heldBack
                }
                Text {
                    objectName: "settings-backup-hint"
                    visible: backupTile.expanded
                    Layout.fillWidth: true
                    Layout.leftMargin: 16
                    Layout.rightMargin: 16
                    Layout.bottomMargin: 4
                    textFormat: Text.PlainText
                    wrapMode: Text.WordWrap
                    font: Theme.text.bodyMedium
                    color: Theme.scheme.onSurfaceVariant
                    text: page.t("backupHint")
                }
                LinkRow {
                    objectName: "settings-backup-give"
                    visible: backupTile.expanded && backup.canGive
                    text: page.t("backupGiveSettings")
                    subtitle: page.t("backupGiveSettingsHint")
                    glyph: "devices"
                    onClicked: AppWide.router.go("/settings/give-chats")
                }
                ListTile {
                    objectName: "settings-backup-reset"
                    visible: backupTile.expanded
                    // A pass that ended after a reset would bring the old backup back.
                    enabled: !backup.busy && !backup.running
                    Layout.fillWidth: true
                    text: page.t("backupReset")
                    subtitle: page.t("backupResetHint")
                    leading: Component { RowIcon { glyph: "restore" } }
                    onClicked: backupResetDialog.open()
                }
            }
            ListTile {
                id: languageRow
                objectName: "settings-language"
                Layout.fillWidth: true
                readonly property string code: page.settings ? page.settings.languageCode : ""
                function nameOf(entry) { return entry.code === "" ? page.t("languageSystem") : entry.name }
                // The chosen entry; the system entry when the stored code is not offered.
                function chosen() {
                    const all = hub.languages
                    for (let i = 0; i < all.length; ++i) if (all[i].code === code) return all[i]
                    return all[0]
                }
                text: page.t("language")
                subtitle: page.crowded ? "" : nameOf(chosen())
                leading: Component { RowIcon { glyph: "forum" } }
                onClicked: languageMenu.popup()
                PopupMenu {
                    id: languageMenu
                    objectName: "language-menu"
                    Repeater {
                        model: hub.languages
                        delegate: MenuEntry {
                            required property var modelData
                            objectName: "language-" + (modelData.code === "" ? "system" : modelData.code)
                            text: languageRow.nameOf(modelData)
                            // each name in its own script, drawn by a face that has it
                            font: Design.scriptFont(Theme.tokens.popupMenuText, text)
                            checkable: true
                            checked: modelData.code === languageRow.code
                            onTriggered: hub.setLanguage(modelData.code)
                        }
                    }
                }
            }
            // With big text on a small window the choice stands under the title, full width.
            OutlinedButton {
                objectName: "settings-language-wide"
                visible: page.crowded
                Layout.fillWidth: true
                Layout.leftMargin: 16
                Layout.rightMargin: 16
                text: languageRow.nameOf(languageRow.chosen())
                onClicked: languageMenu.popup()
            }
            // A press copies the number, and says so.
            ListTile {
                objectName: "settings-phone"
                visible: page.signedIn
                Layout.fillWidth: true
                text: PhoneFormat.shown(hub.phone, page.rtl)
                subtitle: page.t("phoneLabel")
                leading: Component { RowIcon { glyph: "phone" } }
                onClicked: { hub.copyPhone(); snack.text = page.t("copied"); snack.open() }
            }
            ListTile {
                objectName: "sign-out"
                Layout.fillWidth: true
                text: page.t("signOutShort")
                leading: Component { RowIcon { glyph: "arrow_forward" } }
                onClicked: signOutDialog.open()
            }
            ListTile {
                objectName: "settings-delete-account"
                visible: page.signedIn
                Layout.fillWidth: true
                text: page.t("safetyDeleteAccount")
                leading: Component {
                    Image {
                        width: 24; height: 24
                        sourceSize.width: 24; sourceSize.height: 24
                        source: "image://icon/chats/icons/delete_outline?color=" + Theme.scheme.error.toString().substring(1)
                    }
                }
                onClicked: SafetyState.safetyScreenServices.openDeleteAccount()
            }

            Header { text: page.t("sectionAbout") }
            LinkRow {
                objectName: "share-app"
                visible: share.offered
                text: page.t("shareAppShort")
                glyph: "share"
                onClicked: shareSheet.open()
            }
            UpdateCheckTile {
                Layout.fillWidth: true
                onNoted: function(text) { snack.text = text; snack.open() }
            }
            SelfTestTile {
                Layout.fillWidth: true
                state: page.selfTest ? page.selfTest.state : "checking"
                coreVersion: page.selfTest ? page.selfTest.coreVersion : ""
                appVersion: page.selfTest ? page.selfTest.appVersion : ""
                error: page.selfTest ? page.selfTest.error : ""
                onCopyAsked: (text) => { hub.copyText(text); snack.text = page.t("copied"); snack.open() }
                onRetryAsked: if (page.selfTest) page.selfTest.retry()
            }
            LinkRow {
                objectName: "settings-licences"
                text: page.t("settingsLicences")
                glyph: "file"
                onClicked: AppWide.router.openLicences()
            }
            // Shown by a long press on the working self-test row.
            ColumnLayout {
                objectName: "settings-call-debug"
                visible: !!page.tools && page.tools.visible
                Layout.fillWidth: true
                spacing: 0
                LinkRow {
                    objectName: "call-test-open"
                    text: page.t("callTestTitle")
                    subtitle: page.t("callDebugTools")
                    glyph: "science"
                    onClicked: AppWide.router.pushPage("CallTestPage")
                }
                Repeater {
                    model: [
                        { key: "call-relay-only", title: "callRelayOnly", hint: "callRelayOnlyHint", flag: "relayOnly" },
                        { key: "call-relay-tcp", title: "callRelayTcp", hint: "callRelayTcpHint", flag: "relayTcp" }
                    ]
                    delegate: SwitchRow {
                        required property var modelData
                        objectName: modelData.key
                        text: page.t(modelData.title)
                        subtitle: page.t(modelData.hint)
                        glyph: "link"
                        on: !!page.tools && page.tools[modelData.flag]
                        onToggle: (v) => { page.tools[modelData.flag] = v }
                    }
                }
            }
        }
    }

    TimerSheet {
        id: timerSheet
        title: page.t("timerDefault")
        hints: [page.t("timerDefaultHint")]
        simple: !!page.settings && page.settings.simpleMode
        onChosen: (v) => page.settings.setDefaultChatTimer(v)
    }
    NewBotSheet { id: newBot }
    BottomSheet {
        id: shareSheet
        objectName: "share-app-sheet"
        parent: T.Overlay.overlay
        contentItem: ColumnLayout {
            spacing: 12
            Text {
                Layout.fillWidth: true
                textFormat: Text.PlainText
                wrapMode: Text.WordWrap
                font: Theme.text.titleLarge
                color: Theme.scheme.onSurface
                text: page.t("shareAppTitle")
            }
            Text {
                visible: share.fileSupported
                Layout.fillWidth: true
                textFormat: Text.PlainText
                wrapMode: Text.WordWrap
                font: Theme.text.bodyMedium
                color: Theme.scheme.onSurfaceVariant
                text: page.t("shareAppSheetText")
            }
            Text {
                objectName: "share-app-no-file"
                visible: share.noFile
                Layout.fillWidth: true
                textFormat: Text.PlainText
                wrapMode: Text.WordWrap
                font: Theme.text.bodyMedium
                color: Theme.scheme.error
                text: page.t("shareAppNoFileDesktop")
            }
            FilledButton {
                objectName: "share-app-file"
                visible: share.fileSupported && !share.noFile
                Layout.fillWidth: true
                enabled: !share.busy
                text: share.busy ? page.t("shareAppPreparing") : page.t("shareAppFile")
                onClicked: share.shareFile(L10n.live)
            }
            OutlinedButton {
                objectName: "share-app-link"
                visible: share.link !== ""
                Layout.fillWidth: true
                enabled: !share.busy
                text: page.t(share.copies ? "groupCopyLink" : "shareAppLink")
                onClicked: share.shareLink(L10n.live)
            }
        }
    }
    SnackBar {
        id: snack
        objectName: "settings-snack"
        Timer { objectName: "settings-snack-timer"; running: snack.visible; interval: 3000; onTriggered: snack.close() }
    }
    AppDialog {
        id: backupResetDialog
        objectName: "settings-backup-reset-dialog"
        title: page.t("backupReset")
        width: Math.min(page.width - 48, 400)
        closePolicy: T.Popup.CloseOnEscape | T.Popup.CloseOnPressOutside
        contentItem: Text {
            textFormat: Text.PlainText
            wrapMode: Text.WordWrap
            font: Theme.text.bodyMedium
            color: Theme.scheme.onSurfaceVariant
            text: page.t("backupResetConfirm")
        }
        footer: Row {
            layoutDirection: Qt.RightToLeft
            spacing: 8
            padding: 16
            FilledButton {
                objectName: "settings-backup-reset-confirm"
                text: page.t("backupReset")
                onClicked: { backupResetDialog.close(); backup.reset() }
            }
            TextButton {
                objectName: "settings-backup-reset-cancel"
                text: page.t("cancel")
                onClicked: backupResetDialog.close()
            }
        }
    }
    AppDialog {
        id: signOutDialog
        objectName: "sign-out-dialog"
        title: page.t("signOut")
        width: Math.min(page.width - 48, 400)
        closePolicy: T.Popup.CloseOnEscape | T.Popup.CloseOnPressOutside
        contentItem: Text {
            objectName: "sign-out-text"
            textFormat: Text.PlainText
            wrapMode: Text.WordWrap
            font: Theme.text.bodyMedium
            color: Theme.scheme.onSurfaceVariant
            text: page.t("signOutConfirm")
        }
        footer: Row {
            layoutDirection: Qt.RightToLeft
            spacing: 8
            padding: 16
            FilledButton {
                objectName: "sign-out-confirm"
                text: page.t("signOut")
                onClicked: { signOutDialog.close(); hub.signOut() }
            }
            TextButton {
                objectName: "sign-out-cancel"
                text: page.t("cancel")
                onClicked: signOutDialog.close()
            }
        }
    }
}
