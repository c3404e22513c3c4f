import QtQuick
import QtQuick.Templates as T
import Orlind.Design
import Orlind.Controls
import "../chats/ChatTexts.js" as Texts
import Orlind.App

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
        implicitHeight: Math.min(chips.implicitHeight, 320)
        contentHeight: chips.implicitHeight
        clip: true
        implicitWidth: 400
        Flow {
            id: chips
            width: dialog.availableWidth
            spacing: 4
            Repeater {
                model: dialog.offer
                delegate: T.Button {
                    id: chip
                    required property string modelData
                    readonly property bool chosen: dialog.picked.indexOf(modelData) >= 0
                    objectName: "gv2-palette-" + modelData
                    checkable: false
                    checked: chosen
                    implicitWidth: 44
                    implicitHeight: 36
                    contentItem: Text {
                        textFormat: Text.PlainText
                        text: chip.modelData
                        font.family: Theme.text.bodyLarge.family
                        font.pixelSize: 20
                        horizontalAlignment: Text.AlignHCenter
                        verticalAlignment: Text.AlignVCenter
                        color: Theme.scheme.onSurface
                    }
                    background: Rectangle {
                        radius: 8
                        color: chip.chosen ? Theme.scheme.secondaryContainer : "transparent"
                        border.width: chip.chosen ? 0 : 1
                        border.color: Theme.scheme.outlineVariant
                    }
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
