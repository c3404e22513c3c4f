pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Templates as T
import Orlind.Base
import Orlind.Design
import Orlind.Controls

// The reactions members may use: chips of the offered emojis, picked in
// order, at most 16. Save answers the picks; anything else answers nothing.
AppDialog {
    id: dialog
    objectName: "gv2-palette-dialog"
    property var controller: null
    property var offer: []
    property var picked: []
    signal saved(var palette)
    title: Texts.text(L10n, "gv2ReactionsPick")
    width: 448
    function ask(initial) {
        picked = initial.slice()
        offer = controller.paletteOffer(initial)
        open()
    }
    contentItem: Flickable {
        // The flow of chips is the only content; up to 320 high, then it scrolls.
        implicitHeight: Math.min(contentHeight, 320)
        contentHeight: contentItem.childrenRect.height
        clip: true
        implicitWidth: 400
        Flow {
            width: dialog.availableWidth
            spacing: 4
            Repeater {
                model: dialog.offer
                delegate: PaletteChip {
                    required property string modelData
                    objectName: "gv2-palette-" + modelData
                    emoji: modelData
                    chosen: dialog.picked.indexOf(modelData) >= 0
                    onClicked: dialog.picked = dialog.controller.palettePick(dialog.picked, modelData)
                }
            }
        }
    }
    footer: Row {
        layoutDirection: Qt.RightToLeft
        spacing: 8
        padding: 16
        FilledButton {
            objectName: "gv2-palette-save"
            text: Texts.text(L10n, "save")
            enabled: dialog.picked.length > 0
            onClicked: { const p = dialog.picked.slice(); dialog.close(); dialog.saved(p) }
        }
        TextButton {
            objectName: "gv2-palette-cancel"
            text: Texts.text(L10n, "cancel")
            onClicked: dialog.close()
        }
    }
}
