pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import Orlind.Design
import Orlind.Controls
import "../chats/ChatTexts.js" as Texts
import Orlind.App

// The settings: the settings screens of this build, the encryption self-test among the last
// rows and, while the call debugging tools are on, the call test and the relay switches.
Rectangle {
    id: page
    objectName: "settings-page"
    color: Theme.tokens.scaffoldBackground
    property var args: ({})
    readonly property var selfTest: AppState.selfTest
    readonly property var tools: AppState.callDebugTools
    function t(key) { return Texts.text(L10n, key) }
    function icon(name) { return "image://icon/chats/icons/" + name + "?color=" + Theme.scheme.onSurfaceVariant.toString().substring(1) }
    Component.onCompleted: if (selfTest) selfTest.start()

    AppBar {
        id: bar
        anchors.top: parent.top
        width: parent.width
        title: page.t("settings")
    }
    Flickable {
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
            Repeater {
                model: [
                    { key: "settings-profile", title: "profileTitle", glyph: "person", open: () => AppState.router.go("/settings/profile") },
                    { key: "settings-appearance", title: "appearanceTitle", glyph: "palette", open: () => AppState.router.openAppearance() },
                    { key: "settings-folders", title: "chatFolders", glyph: "folders", open: () => AppState.router.go("/settings/folders") },
                    { key: "settings-devices", title: "devices", glyph: "devices", open: () => AppState.router.go("/settings/devices") },
                    { key: "settings-secretary", title: "secretaryTitle", glyph: "smart_toy", open: () => AppState.router.go("/settings/secretary") },
                    { key: "settings-blocked", title: "safetyBlockedContacts", glyph: "do_not_disturb", open: () => AppState.safetyScreenServices.openBlockedContacts() },
                    { key: "settings-delete-account", title: "safetyDeleteAccount", glyph: "delete_outline", open: () => AppState.safetyScreenServices.openDeleteAccount() }
                ]
                delegate: ListTile {
                    id: entry
                    required property var modelData
                    objectName: modelData.key
                    Layout.fillWidth: true
                    text: page.t(modelData.title)
                    leading: Component { Image { width: 24; height: 24; sourceSize.width: 24; sourceSize.height: 24; source: page.icon(entry.modelData.glyph) } }
                    onClicked: modelData.open()
                }
            }
            // Whether peers learn that their messages were read; the core is told at once.
            ListTile {
                id: receiptsRow
                objectName: "read-receipts"
                readonly property bool on: !!AppState.settings && AppState.settings.readReceipts
                Layout.fillWidth: true
                text: page.t("readReceipts")
                leading: Component { Image { width: 24; height: 24; sourceSize.width: 24; sourceSize.height: 24; source: page.icon("done_all") } }
                trailing: Component {
                    AppSwitch {
                        objectName: "read-receipts-switch"
                        checked: receiptsRow.on
                        onToggled: AppState.settings.setReadReceipts(checked)
                    }
                }
                onClicked: AppState.settings.setReadReceipts(!receiptsRow.on)
            }
            AppLockTile { Layout.fillWidth: true }
            Divider { Layout.fillWidth: true; Layout.topMargin: 8; Layout.bottomMargin: 8 }
            SelfTestTile {
                Layout.fillWidth: true
                state: page.selfTest ? page.selfTest.state : "checking"
                coreVersion: page.selfTest ? page.selfTest.coreVersion : ""
                appVersion: page.selfTest ? page.selfTest.appVersion : ""
                error: page.selfTest ? page.selfTest.error : ""
            }
            // Shown by a long press on the working self-test row.
            ColumnLayout {
                objectName: "settings-call-debug"
                visible: !!page.tools && page.tools.visible
                Layout.fillWidth: true
                spacing: 0
                Text {
                    Layout.leftMargin: 16
                    Layout.topMargin: 16
                    Layout.bottomMargin: 4
                    text: page.t("callDebugTools")
                    font: Theme.text.titleSmall
                    color: Theme.scheme.primary
                }
                ListTile {
                    objectName: "settings-call-test"
                    Layout.fillWidth: true
                    text: page.t("callTestTitle")
                    leading: Component { Image { width: 24; height: 24; sourceSize.width: 24; sourceSize.height: 24; source: page.icon("science") } }
                    onClicked: AppState.router.pushPage("CallTestPage")
                }
                Repeater {
                    model: [
                        { key: "settings-call-relay-only", title: "callRelayOnly", hint: "callRelayOnlyHint", flag: "relayOnly" },
                        { key: "settings-call-relay-tcp", title: "callRelayTcp", hint: "callRelayTcpHint", flag: "relayTcp" }
                    ]
                    delegate: ListTile {
                        id: row
                        required property var modelData
                        objectName: modelData.key
                        Layout.fillWidth: true
                        text: page.t(modelData.title)
                        subtitle: page.t(modelData.hint)
                        readonly property bool on: !!page.tools && page.tools[modelData.flag]
                        trailing: Component {
                            AppSwitch {
                                objectName: row.modelData.key + "-switch"
                                checked: row.on
                                onToggled: page.tools[row.modelData.flag] = checked
                            }
                        }
                        onClicked: page.tools[modelData.flag] = !row.on
                    }
                }
            }
        }
    }
}
