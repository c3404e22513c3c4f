import QtQuick

// The object a component makes the first time it is needed, kept from then on: what a page
// shows only when asked for (a sheet, a dialog, a viewer) costs nothing until then. `make()`
// makes it (once) and gives it; `wanted` makes it as soon as it holds. The component makes the
// object in the context it was declared in, so it reaches that file's ids (a Loader refuses a
// component bound to its file); an item fills the slot, a popup has the slot as its parent.
Item {
    id: slot
    property Component component: null
    property bool wanted: false
    property QtObject item: null

    function make(): QtObject {
        if (!slot.item && slot.component) {
            slot.item = slot.component.createObject(slot)
            const made = slot.item as Item
            if (made) made.anchors.fill = slot
        }
        return slot.item
    }
    onWantedChanged: if (slot.wanted) slot.make()
    Component.onCompleted: if (slot.wanted) slot.make()
}
