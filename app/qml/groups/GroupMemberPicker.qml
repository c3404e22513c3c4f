pragma ComponentBehavior: Bound
import QtQuick
import Orlind.Base
import Orlind.Design
import Orlind.Controls

// The searchable multi-select of contacts: the chosen ones as chips, the
// search field, then the rows. `controller` holds the choice.
Item {
    id: picker
    property var controller
    // The chips' first row keeps its room while none is chosen, so the first pick does not
    // move the rows under the pointer (a quick second click would hit another person).
    property bool keepsChipRow: false
    readonly property bool simple: controller ? controller.simple : false
    readonly property bool rtl: LayoutMirroring.enabled
    function hex(c) { return c.toString().substring(1) }
    function icon(name, c) { return "image://icon/chats/icons/" + name + "?color=" + hex(c) }
    // A label that looks like a number keeps its digit order in right-to-left text.
    function shown(label) {
        if (!label || label.length === 0) return Texts.text(L10n, "unknownNumber")
        return picker.rtl && /^[+0-9 ()\-.]+$/.test(label) ? "\u2066" + label + "\u2069" : label
    }

    Flickable {
        id: chipArea
        anchors.top: parent.top
        width: parent.width
        visible: picker.keepsChipRow || (picker.controller && picker.controller.pickerChips.count > 0)
        height: visible ? Math.max(picker.keepsChipRow ? 32 : 0,
                                   Math.min(chips.height, picker.Window.height > 0 ? picker.Window.height / 3 : 200)) : 0
        contentHeight: chips.height
        clip: true
        Flow {
            id: chips
            width: parent.width
            spacing: 8
            Repeater {
                model: picker.controller ? picker.controller.pickerChips : []
                Rectangle {
                    id: chip
                    required property var model
                    objectName: "group-chip-" + model.id
                    height: 32
                    width: chipText.implicitWidth + 44
                    radius: 8
                    color: Theme.scheme.secondaryContainer
                    Text {
                        id: chipText
                        textFormat: Text.PlainText
                        x: 12
                        anchors.verticalCenter: parent.verticalCenter
                        text: picker.shown(chip.model.label)
                        font: Theme.text.labelLarge
                        color: Theme.scheme.onSecondaryContainer
                    }
                    IconButton {
                        objectName: "group-chip-remove-" + chip.model.id
                        anchors.right: parent.right
                        anchors.verticalCenter: parent.verticalCenter
                        width: 32
                        height: 32
                        enabled: !picker.controller.busy
                        icon.source: picker.icon("close", Theme.scheme.onSecondaryContainer)
                        Accessible.name: picker.shown(chip.model.label)
                        onClicked: picker.controller.toggle(chip.model.id)
                    }
                }
            }
        }
    }

    AppTextField {
        id: search
        objectName: "group-search"
        anchors.top: chipArea.bottom
        anchors.topMargin: chipArea.visible ? 8 : 0
        width: parent.width
        height: picker.simple ? 56 : 48
        placeholderText: Texts.text(L10n, "groupSearchContacts")
        text: picker.controller ? picker.controller.query : ""
        onTextEdited: picker.controller.query = text
    }

    Text {
        textFormat: Text.PlainText
        objectName: "group-no-contacts"
        anchors.top: search.bottom
        anchors.topMargin: 24
        width: parent.width
        visible: picker.controller && picker.controller.pickerEmpty.length > 0
        text: picker.controller ? Texts.text(L10n, picker.controller.pickerEmpty) : ""
        font: Theme.text.bodyLarge
        color: Theme.scheme.onSurfaceVariant
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
    }

    ListView {
        id: rows
        anchors.top: search.bottom
        anchors.topMargin: 8
        anchors.bottom: parent.bottom
        width: parent.width
        clip: true
        visible: picker.controller && picker.controller.pickerEmpty.length === 0
        model: picker.controller ? picker.controller.pickerRows : []
        delegate: ListTile {
            id: pickRow
            required property var model
            objectName: "group-pick-" + model.id
            width: rows.width
            enabled: !picker.controller.busy
            text: picker.shown(model.title)
            subtitle: model.subtitle ? picker.shown(model.subtitle) : ""
            checkable: true
            checked: model.checked
            Accessible.role: Accessible.CheckBox
            leading: Component {
                GradientAvatar {
                    name: pickRow.model.title
                    photo: pickRow.model.avatar
                    radius: picker.simple ? 28 : 22
                }
            }
            trailing: Component {
                Image {
                    objectName: "group-pick-box"
                    width: 24
                    height: 24
                    sourceSize.width: 24; sourceSize.height: 24
                    source: picker.icon(pickRow.model.checked ? "check_circle" : "radio_unchecked",
                                        pickRow.model.checked ? Theme.scheme.primary : Theme.scheme.outline)
                }
            }
            // A click toggles `checked` itself; the row then follows the choice again.
            onClicked: {
                picker.controller.toggle(pickRow.model.id)
                checked = Qt.binding(() => pickRow.model.checked)
            }
        }
    }
}
