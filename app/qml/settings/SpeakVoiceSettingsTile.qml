pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import Orlind.Base
import Orlind.Design
import Orlind.Controls
import Orlind.Settings

// The voice that reads messages aloud, one row per language with voices; a tap lists the
// voices. Without voices on this computer it takes no space.
Item {
    id: tile
    objectName: "speak-voice-settings"
    visible: voices.languages.length > 0
    implicitHeight: visible ? rows.implicitHeight : 0
    function t(key) { return Texts.text(L10n, key) }

    SpeakVoiceSettingsController { id: voices; l10n: L10n }

    ColumnLayout {
        id: rows
        width: tile.width
        spacing: 0

        Text {
            objectName: "speak-voice-title"
            Layout.fillWidth: true
            Layout.leftMargin: 16
            Layout.rightMargin: 16
            Layout.topMargin: 8
            textFormat: Text.PlainText
            wrapMode: Text.WordWrap
            font: Theme.text.bodyMedium
            color: Theme.scheme.onSurfaceVariant
            text: tile.t("speakVoiceTitle")
        }
        Repeater {
            model: voices.languages
            delegate: ListTile {
                id: row
                required property var modelData
                objectName: "speak-voice-" + modelData.code
                Layout.fillWidth: true
                text: modelData.name
                subtitle: modelData.voice !== "" ? modelData.voice : tile.t("speakVoiceDefault")
                leading: Component {
                    Image {
                        width: 24; height: 24
                        sourceSize.width: 24; sourceSize.height: 24
                        source: "image://icon/chats/icons/volume_up?color=" + Theme.scheme.onSurfaceVariant.toString().substring(1)
                    }
                }
                onClicked: menu.popup(row, 56, row.height / 2)
                PopupMenu {
                    id: menu
                    objectName: "speak-voice-menu-" + row.modelData.code
                    // Voice names run long: room for them, within the row.
                    width: Math.min(360, row.width - 56)
                    // Kept inside the window, however many voices there are.
                    margins: 8
                    MenuEntry {
                        objectName: "speak-voice-" + row.modelData.code + "-default"
                        text: tile.t("speakVoiceDefault")
                        checkable: true
                        checked: row.modelData.voice === ""
                        onTriggered: voices.choose(row.modelData.code, "")
                    }
                    Repeater {
                        model: row.modelData.voices
                        delegate: MenuEntry {
                            required property string modelData
                            objectName: "speak-voice-" + row.modelData.code + "-" + modelData
                            text: modelData
                            checkable: true
                            checked: row.modelData.voice === modelData
                            onTriggered: voices.choose(row.modelData.code, modelData)
                        }
                    }
                }
            }
        }
    }
}
