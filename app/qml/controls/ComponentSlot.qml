import QtQuick

// The item a component makes, while `active`; with `fill` the item takes the slot's size.
// The component makes the item itself, in the context it was declared in, so a component
// bound to the file that declares it works here as well as a free one (a Loader refuses
// those). `properties` are the values the item is made with, there before it is complete
// (a component declared elsewhere cannot bind to this file's ids).
Item {
    id: slot
    property Component component: null
    property bool active: true
    property bool fill: false
    property Item item: null
    property var properties: ({})
    // Set once the slot's own properties are all there: only then is an item made.
    property bool complete: false

    function remake() {
        if (!slot.complete) return
        const old = slot.item
        slot.item = slot.active && slot.component ? slot.component.createObject(slot, slot.properties) : null
        slot.fit()
        // Hidden at once, gone at the next turn of the event loop.
        if (old) { old.visible = false; old.destroy() }
    }
    function fit() { if (slot.item) slot.item.anchors.fill = slot.fill ? slot : undefined }
    onComponentChanged: slot.remake()
    onActiveChanged: slot.remake()
    onFillChanged: slot.fit()
    Component.onCompleted: { slot.complete = true; slot.remake() }
}
