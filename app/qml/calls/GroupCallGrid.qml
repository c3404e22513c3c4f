pragma ComponentBehavior: Bound
import QtQuick
import Orlind.Design
import Orlind.Calls

// The group call's stage: one tile per participant and assistant, arranged by the call's
// rules for the stage's shape (wider than tall or not), 8 apart.
Item {
    id: stage
    required property GroupCallViewModel call
    property bool motion: true
    // What lies over an AI expert's tile (the meeting assistants' layer, given by the root
    // view through the host and the page), given the expert's `role` and the tile's `label`;
    // none, only the tile shows.
    property Component expertLayer: null
    readonly property bool wide: stage.width > stage.height
    readonly property string arrangement: stage.wide ? stage.call.wideArrangement : stage.call.tallArrangement
    readonly property int count: stage.call.tileCount
    readonly property int columns: stage.call.gridColumns(stage.count, stage.wide)
    readonly property real gap: 8
    objectName: "group-call-" + stage.arrangement

    function clamp(v, lo, hi) { return Math.max(lo, Math.min(hi, v)) }
    // The box of the tile at `i` in display order (the featured tile first), mirrored in
    // right-to-left layouts so that the end edge stays the end.
    function boxOf(i) {
        const box = stage.placeOf(i)
        return LayoutMirroring.enabled ? Qt.rect(stage.width - box.x - box.width, box.y, box.width, box.height) : box
    }
    function placeOf(i) {
        const w = stage.width, h = stage.height, g = stage.gap, small = stage.count - 1
        switch (stage.arrangement) {
        case "single":
            return Qt.rect(0, 0, w, h)
        case "corner": {
            if (i === 0) return Qt.rect(0, 0, w, h)
            const cw = stage.clamp(0.3 * w, 96, 180), ch = stage.clamp(0.3 * h, 120, 220)
            return Qt.rect(w - 12 - cw, h - 12 - ch, cw, ch)
        }
        case "stacked": {
            const flex = small < 3 ? 2 : 1
            const bigH = (h - g) * 3 / (3 + flex)
            if (i === 0) return Qt.rect(0, 0, w, bigH)
            const cw = (w - g * (small - 1)) / small
            return Qt.rect((i - 1) * (cw + g), bigH + g, cw, h - bigH - g)
        }
        case "side": {
            const bigW = (w - g) * 3 / 4
            if (i === 0) return Qt.rect(0, 0, bigW, h)
            const ch = (h - g * (small - 1)) / small
            return Qt.rect(bigW + g, (i - 1) * (ch + g), w - bigW - g, ch)
        }
        default: {
            const cols = Math.max(1, stage.columns), rows = Math.max(1, Math.ceil(stage.count / cols))
            const cw = (w - g * (cols - 1)) / cols, ch = (h - g * (rows - 1)) / rows
            return Qt.rect((i % cols) * (cw + g), Math.floor(i / cols) * (ch + g), cw, ch)
        }
        }
    }

    Repeater {
        model: stage.call.stage
        GroupCallTileView {
            id: cell
            required property int index
            readonly property rect box: stage.boxOf(cell.index)
            motion: stage.motion
            x: cell.box.x
            y: cell.box.y
            width: cell.box.width
            height: cell.box.height
            z: cell.index
            // An AI expert's tile (id "expert:" and the role) carries the assistants' layer.
            RowPart {
                id: expert
                anchors.fill: parent
                z: 10
                fill: true
                active: stage.expertLayer !== null && cell.kind === "assistant" && cell.tileId.startsWith("expert:")
                component: stage.expertLayer
            }
            Binding { target: expert.item; property: "role"; value: cell.tileId.substring(7); when: expert.item !== null }
            Binding { target: expert.item; property: "label"; value: cell.label(); when: expert.item !== null }
        }
    }
}
