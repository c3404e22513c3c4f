pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import Orlind.Base
import Orlind.Design
import Orlind.Controls
import Orlind.Settings

// Photos, videos and voice: the network the device is on now, the quality of sent media
// and what downloads by itself on each kind of network. Every choice is stored at once.
Rectangle {
    id: page
    objectName: "media-settings-page"
    property var args: ({})
    readonly property bool simple: !!AppWide.settings && AppWide.settings.simpleMode
    color: Theme.tokens.scaffoldBackground
    function t(key) { return Texts.text(L10n, key) }
    function icon(name, tint) { return "image://icon/chats/icons/" + name + "?color=" + (tint || Theme.scheme.onSurfaceVariant).toString().substring(1) }
    readonly property var networkKeys: ({ none: "networkNone", wifi: "networkWifi", mobile: "networkMobile",
                                          roaming: "networkRoaming", ethernet: "networkEthernet" })
    readonly property var levels: [
        { name: "nothing", key: "autoNothing" }, { name: "photos", key: "autoPhotos" },
        { name: "photosAndVideos", key: "autoPhotosVideos" }, { name: "everything", key: "autoEverything" }
    ]
    function levelText(name) {
        for (let i = 0; i < levels.length; ++i) if (levels[i].name === name) return t(levels[i].key)
        return ""
    }

    MediaSettingsController { id: media }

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
        property color tint: Theme.scheme.onSurfaceVariant
        width: 24; height: 24
        sourceSize.width: 24; sourceSize.height: 24
        source: page.icon(glyph, tint)
    }
    component QualityRow: ListTile {
        id: qualityRow
        property string quality
        readonly property bool chosen: media.sendQuality === quality
        objectName: "send-quality-" + quality
        Layout.fillWidth: true
        wrapTitle: true
        leading: Component {
            RowIcon {
                glyph: qualityRow.chosen ? "check_circle" : "radio_unchecked"
                tint: qualityRow.chosen ? Theme.scheme.primary : Theme.scheme.onSurfaceVariant
            }
        }
        Accessible.checkable: true
        Accessible.checked: chosen
        onClicked: media.setSendQuality(quality)
    }
    component SwitchRow: ListTile {
        id: switchRow
        property bool on: false
        signal toggle(bool value)
        Layout.fillWidth: true
        trailing: Component {
            AppSwitch {
                objectName: switchRow.objectName + "-switch"
                checked: switchRow.on
                onToggled: { const v = checked; checked = Qt.binding(() => switchRow.on); switchRow.toggle(v) }
            }
        }
        onClicked: toggle(!on)
    }
    // A network's download level: the title, and under it a menu as wide as the row.
    component AutoRow: ColumnLayout {
        id: autoRow
        property string network
        property string title
        property string glyph
        property string level
        Layout.fillWidth: true
        spacing: 0
        ListTile {
            objectName: "auto-" + autoRow.network
            Layout.fillWidth: true
            text: autoRow.title
            subtitle: page.levelText(autoRow.level)
            leading: Component { RowIcon { glyph: autoRow.glyph } }
            onClicked: menu.popup()
            PopupMenu {
                id: menu
                objectName: "auto-" + autoRow.network + "-menu"
                Repeater {
                    model: page.levels
                    delegate: MenuEntry {
                        required property var modelData
                        objectName: "auto-" + autoRow.network + "-" + modelData.name
                        text: page.t(modelData.key)
                        checkable: true
                        checked: modelData.name === autoRow.level
                        onTriggered: media.setAutoDownload(autoRow.network, modelData.name)
                    }
                }
            }
        }
    }

    AppBar {
        id: bar
        anchors.top: parent.top
        width: parent.width
        title: page.t("mediaSettings")
        leading: [
            BackButton {
                objectName: "media-settings-back"
                onClicked: if (AppWide.router) AppWide.router.back()
            }
        ]
    }
    Flickable {
        objectName: "media-settings-list"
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
                objectName: "network-type"
                Layout.fillWidth: true
                text: page.t("networkNow")
                subtitle: page.t(page.networkKeys[media.networkType] || "networkUnknown")
                leading: Component { RowIcon { glyph: "link" } }
            }
            ColumnLayout {
                objectName: "media-quality-block"
                visible: !page.simple
                Layout.fillWidth: true
                spacing: 0
                Header { text: page.t("sendQualityLabel") }
                QualityRow { quality: "auto"; text: page.t("qualityAuto"); subtitle: page.t("qualityAutoHint") }
                QualityRow { quality: "hd"; text: page.t("qualityBest"); subtitle: page.t("qualityBestHint") }
                QualityRow { quality: "sd"; text: page.t("qualityStandard"); subtitle: page.t("qualityStandardHint") }
                SwitchRow {
                    objectName: "save-traffic"
                    text: page.t("saveTrafficDesktop")
                    on: media.saveTraffic
                    onToggle: (v) => media.setSaveTraffic(v)
                }
                SwitchRow {
                    objectName: "hd-later"
                    text: page.t("hdLater")
                    on: media.hdLater
                    onToggle: (v) => media.setHdLater(v)
                }
            }
            Header { text: page.t("autoDownload") }
            AutoRow { network: "wifi"; title: page.t("autoOnWifi"); glyph: "download"; level: media.onWifi }
            AutoRow { network: "mobile"; title: page.t("autoOnMobileDesktop"); glyph: "graphic_eq"; level: media.onMobile }
            AutoRow { network: "roaming"; title: page.t("autoOnRoaming"); glyph: "forum"; level: media.onRoaming }
            Text {
                objectName: "auto-download-hint"
                Layout.fillWidth: true
                Layout.margins: 16
                textFormat: Text.PlainText
                wrapMode: Text.WordWrap
                font: Theme.text.bodySmall
                color: Theme.scheme.onSurfaceVariant
                text: page.t("autoDownloadHintDesktop")
            }
        }
    }
}
