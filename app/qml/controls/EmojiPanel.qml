pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Templates as T
import Orlind.Base
import Orlind.Design

// The emoji panel: category bar, grid and a bottom bar with search (and backspace when
// it writes into a field). `recents` is the record of used emoji; a pick goes to `picked`
// and, with a `target` text field, into it at its cursor. Emoji with skin tones offer
// their tones on a long press or a right click.
Rectangle {
    id: panel
    objectName: "emoji-panel"
    property var recents: null
    property Item target: null
    property bool large: false
    property int category: 0
    property string searchHint: t("emojiSearch")
    // The search view replaces the bottom bar; its words pick what the grid shows.
    property bool searching: false
    readonly property string query: searchField.text
    // The emoji whose tones are offered, and the cell they are offered over.
    property string toneBase: ""
    property Item toneCell: null
    signal picked(string emoji)
    function t(key) { return L10n && typeof L10n[key] === "string" ? L10n[key] : "" }
    readonly property color low: Theme.scheme.surfaceContainerLow
    readonly property color variant: Theme.scheme.onSurfaceVariant
    function tinted(name, color) { return "image://icon/chats/icons/" + name + "?color=" + color.toString().substring(1) }
    color: low
    implicitWidth: 380
    implicitHeight: 360

    // The used emoji first, then the catalogue's categories.
    readonly property var groups: {
        const out = [{ icon: "\u{1F552}", items: [] }]
        for (const c of EmojiCatalog.categories()) out.push(c)
        return out
    }
    readonly property var shown: {
        if (searching) return EmojiCatalog.search(query, L10n ? L10n.localeName : "")
        if (category === 0) return recents ? recents.items : []
        return groups[category].items
    }

    // The target is a single-line or a multi-line text field.
    function field() {
        const input = target as TextInput
        if (input) return input
        return target as TextEdit
    }
    function pick(e) {
        const f = field()
        if (f) f.insert(f.cursorPosition, e)
        if (recents) recents.record(e)
        toneBase = ""
        picked(e)
    }
    // Takes away the selection, else the character (a whole emoji) before the cursor.
    function backspace() {
        const f = field()
        if (!f) return
        if (f.selectionEnd > f.selectionStart) { f.remove(f.selectionStart, f.selectionEnd); return }
        const end = f.cursorPosition
        const start = EmojiCatalog.graphemeBefore(f.text, end)
        if (start < end) f.remove(start, end)
    }
    function offerTones(e, cell) {
        if (!EmojiCatalog.hasTones(e)) return
        toneCell = cell
        toneBase = e
    }
    function openSearch() { searching = true; toneBase = ""; searchField.forceActiveFocus() }
    function closeSearch() { searching = false; searchField.clear() }

    Column {
        anchors.fill: parent
        Row {
            objectName: "emoji-categories"
            height: 46
            Repeater {
                model: panel.groups
                T.Button {
                    id: categoryButton
                    required property var modelData
                    required property int index
                    objectName: "emoji-category-" + index
                    width: panel.width / panel.groups.length
                    height: 46
                    onClicked: { panel.closeSearch(); panel.category = index }
                    contentItem: Text {
                        textFormat: Text.PlainText
                        horizontalAlignment: Text.AlignHCenter
                        verticalAlignment: Text.AlignVCenter
                        font.pixelSize: 20
                        opacity: !panel.searching && panel.category === categoryButton.index ? 1 : 0.55
                        text: categoryButton.modelData.icon
                    }
                    background: Rectangle {
                        color: panel.low
                        Rectangle {
                            anchors.bottom: parent.bottom
                            width: parent.width; height: 2
                            color: Theme.scheme.primary
                            visible: !panel.searching && panel.category === categoryButton.index
                        }
                    }
                }
            }
        }
        Rectangle { width: panel.width; height: 1; color: Design.alpha(Theme.scheme.outlineVariant, 0.4) }
        GridView {
            id: grid
            objectName: "emoji-grid"
            x: 4
            width: panel.width - 8
            height: panel.height - 46 - 1 - 48
            clip: true
            readonly property int columns: panel.large ? 7 : 9
            cellWidth: width / columns
            cellHeight: cellWidth
            model: panel.shown
            onContentYChanged: panel.toneBase = ""
            delegate: T.Button {
                id: emojiButton
                required property string modelData
                required property int index
                readonly property bool toned: EmojiCatalog.hasTones(modelData)
                objectName: "emoji-" + index
                width: grid.cellWidth; height: grid.cellHeight
                onClicked: panel.pick(modelData)
                onPressAndHold: panel.offerTones(modelData, emojiButton)
                MouseArea {
                    anchors.fill: parent
                    acceptedButtons: Qt.RightButton
                    onClicked: panel.offerTones(emojiButton.modelData, emojiButton)
                }
                // In the emoji font, so that a joined emoji is drawn whole.
                contentItem: Text {
                    textFormat: Text.PlainText
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                    font.family: "OrlindFlags"
                    font.pixelSize: panel.large ? 34 : 28
                    text: EmojiCatalog.glyphText(emojiButton.modelData)
                }
                background: Item {
                    // The mark of an emoji that comes in skin tones.
                    Rectangle {
                        visible: emojiButton.toned
                        anchors.right: parent.right
                        anchors.bottom: parent.bottom
                        anchors.margins: 4
                        width: 4; height: 4; radius: 2
                        color: panel.variant
                    }
                }
            }
            Text {
                objectName: "emoji-empty"
                anchors.centerIn: parent
                visible: grid.count === 0 && !panel.searching
                font: Theme.text.bodyMedium
                color: panel.variant
                text: "No Recents"
            }
        }
        Rectangle {
            id: bottomBar
            width: panel.width; height: 48
            color: panel.low
            radius: panel.radius  // a rounded panel keeps its lower corners
            Rectangle { width: parent.width; height: parent.radius; color: parent.color }
            T.Button {
                objectName: "emoji-search-button"
                visible: !panel.searching
                x: 4
                width: 40; height: 40
                anchors.verticalCenter: parent.verticalCenter
                Accessible.name: panel.searchHint
                onClicked: panel.openSearch()
                contentItem: Image {
                    sourceSize.width: 22; sourceSize.height: 22
                    fillMode: Image.Pad
                    source: panel.tinted("search", panel.variant)
                }
                background: Rectangle { radius: 20; color: panel.low }
            }
            // The search view: back, then the words to look for.
            T.Button {
                id: searchBack
                objectName: "emoji-search-back"
                visible: panel.searching
                x: 4
                width: 40; height: 40
                anchors.verticalCenter: parent.verticalCenter
                onClicked: panel.closeSearch()
                contentItem: Image {
                    sourceSize.width: 22; sourceSize.height: 22
                    fillMode: Image.Pad
                    source: panel.tinted("arrow_back", panel.variant)
                }
                background: Rectangle { radius: 20; color: panel.low }
            }
            TextInput {
                id: searchField
                objectName: "emoji-search-field"
                visible: panel.searching
                anchors.left: searchBack.right
                anchors.leftMargin: 8
                anchors.right: backspaceButton.visible ? backspaceButton.left : parent.right
                anchors.rightMargin: 8
                anchors.verticalCenter: parent.verticalCenter
                clip: true
                font: Theme.text.bodyMedium
                color: Theme.scheme.onSurface
                selectionColor: Design.alpha(Theme.scheme.primary, 0.3)
                Keys.onEscapePressed: (event) => { panel.closeSearch(); event.accepted = true }
                Text {
                    textFormat: Text.PlainText
                    visible: searchField.text.length === 0
                    font: searchField.font
                    color: panel.variant
                    text: panel.searchHint
                }
            }
            T.Button {
                id: backspaceButton
                objectName: "emoji-backspace"
                visible: panel.target !== null
                anchors.right: parent.right
                anchors.rightMargin: 4
                width: 40; height: 40
                anchors.verticalCenter: parent.verticalCenter
                autoRepeat: true
                Accessible.name: "\u232B"
                onClicked: panel.backspace()
                contentItem: Image {
                    sourceSize.width: 22; sourceSize.height: 22
                    fillMode: Image.Pad
                    source: panel.tinted("backspace_outlined", Theme.scheme.primary)
                }
                background: Rectangle { radius: 20; color: panel.low }
            }
        }
    }

    // The skin tones of one emoji, over its cell; a pick takes one, a press elsewhere none.
    MouseArea {
        anchors.fill: parent
        visible: panel.toneBase.length > 0
        onPressed: panel.toneBase = ""
    }
    Rectangle {
        id: tones
        objectName: "emoji-tones"
        visible: panel.toneBase.length > 0 && panel.toneCell !== null
        readonly property real cell: grid.cellWidth
        width: toneRow.width + 8
        height: cell + 8
        radius: 12
        color: Theme.scheme.surfaceContainerHighest
        x: {
            if (!panel.toneCell) return 0
            const at = panel.toneCell.mapToItem(panel, 0, 0)
            return Math.max(4, Math.min(panel.width - width - 4, at.x + cell / 2 - width / 2))
        }
        y: {
            if (!panel.toneCell) return 0
            const at = panel.toneCell.mapToItem(panel, 0, 0)
            return Math.max(0, at.y - height)
        }
        Row {
            id: toneRow
            x: 4; y: 4
            Repeater {
                model: panel.toneBase.length > 0 ? EmojiCatalog.toneForms(panel.toneBase) : []
                T.Button {
                    id: toneButton
                    required property string modelData
                    required property int index
                    objectName: "emoji-tone-" + index
                    width: tones.cell; height: tones.cell
                    onClicked: panel.pick(modelData)
                    contentItem: Text {
                        textFormat: Text.PlainText
                        horizontalAlignment: Text.AlignHCenter
                        verticalAlignment: Text.AlignVCenter
                        font.family: "OrlindFlags"
                        font.pixelSize: panel.large ? 30 : 24
                        text: EmojiCatalog.glyphText(toneButton.modelData)
                    }
                    background: Rectangle {
                        radius: 8
                        color: toneButton.hovered ? Design.alpha(panel.variant, 0.12) : "transparent"
                        Rectangle {  // the chooser's indicator under the hovered tone
                            visible: toneButton.hovered
                            anchors.bottom: parent.bottom
                            anchors.horizontalCenter: parent.horizontalCenter
                            width: parent.width - 12; height: 2
                            color: panel.variant
                        }
                    }
                }
            }
        }
    }
}
