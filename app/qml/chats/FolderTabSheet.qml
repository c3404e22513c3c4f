pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Templates as T
import Orlind.Base
import Orlind.Design
import Orlind.Controls

// A folder tab's menu as a sheet, for a long press: the tab's name over its
// entries. A tap closes the sheet, then reports the entry.
BottomSheet {
    id: sheet
    property string label: ""
    property var entries: []
    signal chosen(string entry)
    readonly property var entryTexts: ({ edit: "folderEdit", delete: "folderDelete", new: "folderNew", all: "chatFoldersEdit" })
    readonly property var entryIcons: ({ edit: "edit", delete: "delete_outline", new: "create_new_folder", all: "folders" })
    objectName: "folder-tab-sheet"
    parent: T.Overlay.overlay
    modal: true
    // Slides all the way in and out (a drawer without transitions stays at its edge).
    enter: Transition { NumberAnimation { property: "position"; to: 1; duration: 150 } }
    exit: Transition { NumberAnimation { property: "position"; to: 0; duration: 150 } }
    // The sheet's one child: it sizes the sheet (an id inside a deferred contentItem
    // would make it immediate).
    Column {
        width: sheet.availableWidth
        spacing: 4
        Text {
            textFormat: Text.PlainText
            width: sheet.availableWidth
            text: sheet.label
            font: Theme.text.titleMedium
            color: Theme.scheme.onSurface
            elide: Text.ElideRight
            bottomPadding: 8
        }
        Repeater {
            model: sheet.entries
            ListTile {
                id: entryTile
                required property string modelData
                objectName: "folder-action-" + modelData
                width: sheet.availableWidth
                text: Texts.text(L10n, sheet.entryTexts[modelData])
                readonly property string iconName: sheet.entryIcons[modelData]
                leading: Component {
                    TintedIcon { name: entryTile.iconName; tint: Theme.scheme.onSurfaceVariant }
                }
                // The sheet closes first, then the entry runs.
                onClicked: { const entry = modelData; sheet.close(); sheet.chosen(entry) }
            }
        }
    }
}
