pragma ComponentBehavior: Bound
import QtQuick
import Orlind.Design

// The code's digit groups, row by row and always left to right, in as many
// equal columns (4 to 1) as fit the width; each group on one line.
Item {
    id: root
    property var groups: []
    // (available width, width of "00000") -> columns; the state object's rule.
    property var columnsFor: (w, g) => 4
    function columnsOf(w, g) { const rule = root.columnsFor; return rule(w, g) }
    readonly property font digitFont: Qt.font({
        family: Theme.text.headlineSmall.family,
        pixelSize: Theme.text.headlineSmall.pixelSize,
        weight: Theme.text.headlineSmall.weight,
        letterSpacing: 1.0
    })
    readonly property int columns: Math.max(1, root.columnsOf(width, metrics.advanceWidth))
    readonly property int rows: Math.ceil(groups.length / columns)
    readonly property real rowHeight: metrics.height
    implicitHeight: rows > 0 ? rows * rowHeight + (rows - 1) * 8 : 0
    height: implicitHeight
    LayoutMirroring.enabled: false
    LayoutMirroring.childrenInherit: true

    TextMetrics { id: metrics; font: root.digitFont; text: "00000" }

    Repeater {
        model: root.groups
        TextEdit {
            id: group
            required property string modelData
            required property int index
            objectName: "safety-group-" + index
            readonly property int row: Math.floor(index / root.columns)
            readonly property int column: index % root.columns
            x: group.column * (root.width / root.columns)
            y: group.row * (root.rowHeight + 8)
            width: root.width / root.columns
            height: root.rowHeight
            text: group.modelData
            font: root.digitFont
            color: Theme.scheme.onSurface
            horizontalAlignment: TextEdit.AlignHCenter
            wrapMode: TextEdit.NoWrap
            readOnly: true
            selectByMouse: true
        }
    }
}
