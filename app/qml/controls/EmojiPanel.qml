pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Templates as T
import Orlind.Design
import Orlind.App

// The emoji panel: category bar, grid and search. `recents` is the record of
// used emoji; a pick goes to `picked` and, with a `target` text field, into it.
Rectangle {
    id: panel
    objectName: "emoji-panel"
    property var recents: null
    property Item target: null
    property bool large: false
    property int category: 0
    property string query: ""
    property string searchHint: t("emojiSearch")
    signal picked(string emoji)
    function t(key) { return L10n && typeof L10n[key] === "string" ? L10n[key] : "" }
    color: Theme.scheme.surfaceContainerLow
    implicitWidth: 380
    implicitHeight: 360

    // Unicode's own sequences, grouped as the bar shows them.
    readonly property var groups: [
        { icon: "\u{1F552}", items: [] },
        { icon: "\u{1F600}", items: ["\u{1F600}", "\u{1F603}", "\u{1F604}", "\u{1F601}", "\u{1F606}", "\u{1F605}", "\u{1F923}", "\u{1F602}", "\u{1F642}", "\u{1F609}", "\u{1F60A}", "\u{1F607}", "\u{1F970}", "\u{1F60D}", "\u{1F929}", "\u{1F618}", "\u{1F61B}", "\u{1F914}", "\u{1F610}", "\u{1F644}", "\u{1F62E}", "\u{1F634}", "\u{1F60E}", "\u{1F622}", "\u{1F62D}", "\u{1F621}", "\u{1F631}"] },
        { icon: "\u{1F44B}", items: ["\u{1F44B}", "\u{1F44D}", "\u{1F44E}", "\u{1F44F}", "\u{1F64C}", "\u{1F64F}", "\u{1F91D}", "\u{270C}\u{FE0F}", "\u{1F91E}", "\u{1F44C}", "\u{1F4AA}", "\u{1F440}"] },
        { icon: "\u{2764}\u{FE0F}", items: ["\u{2764}\u{FE0F}", "\u{1F9E1}", "\u{1F49B}", "\u{1F49A}", "\u{1F499}", "\u{1F49C}", "\u{1F5A4}", "\u{1F494}", "\u{1F495}", "\u{1F525}", "\u{2728}", "\u{1F389}"] },
        { icon: "\u{1F436}", items: ["\u{1F436}", "\u{1F431}", "\u{1F42D}", "\u{1F430}", "\u{1F98A}", "\u{1F43B}", "\u{1F43C}", "\u{1F428}", "\u{1F42F}", "\u{1F981}", "\u{1F438}", "\u{1F335}", "\u{1F33B}"] },
        { icon: "\u{1F3F3}\u{FE0F}", items: ["\u{1F3C1}", "\u{1F6A9}", "\u{1F1FA}\u{1F1E6}", "\u{1F1E9}\u{1F1EA}", "\u{1F1EB}\u{1F1F7}", "\u{1F1EF}\u{1F1F5}", "1\u{FE0F}\u{20E3}", "2\u{FE0F}\u{20E3}"] }
    ]
    readonly property var shown: {
        if (category === 0) return recents ? recents.items : []
        return groups[category].items
    }

    function pick(e) {
        // The target is a single-line or a multi-line text field.
        const input = target as TextInput
        const edit = target as TextEdit
        if (input) input.insert(input.cursorPosition, e)
        else if (edit) edit.insert(edit.cursorPosition, e)
        if (recents) recents.record(e)
        picked(e)
    }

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
                    onClicked: panel.category = index
                    contentItem: Text {
                        textFormat: Text.PlainText
                        horizontalAlignment: Text.AlignHCenter
                        verticalAlignment: Text.AlignVCenter
                        font.pixelSize: 20
                        opacity: panel.category === categoryButton.index ? 1 : 0.55
                        text: categoryButton.modelData.icon
                    }
                    background: Rectangle {
                        color: "transparent"
                        Rectangle {
                            anchors.bottom: parent.bottom
                            width: parent.width; height: 2
                            color: Theme.scheme.primary
                            visible: panel.category === categoryButton.index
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
            delegate: T.Button {
                id: emojiButton
                required property string modelData
                required property int index
                objectName: "emoji-" + index
                width: grid.cellWidth; height: grid.cellHeight
                onClicked: panel.pick(modelData)
                contentItem: Text {
                    textFormat: Text.PlainText
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                    font.pixelSize: panel.large ? 34 : 28
                    text: emojiButton.modelData
                }
                background: Item {}
            }
            Text {
                objectName: "emoji-empty"
                anchors.centerIn: parent
                visible: grid.count === 0
                font: Theme.text.bodyMedium
                color: Theme.scheme.onSurfaceVariant
                text: "No Recents"
            }
        }
        Rectangle {
            width: panel.width; height: 48
            color: panel.color
            radius: panel.radius  // a rounded panel keeps its lower corners
            Rectangle { width: parent.width; height: parent.radius; color: parent.color }
            Text {
                textFormat: Text.PlainText
                anchors.verticalCenter: parent.verticalCenter
                x: 16
                font: Theme.text.bodyMedium
                color: Theme.scheme.onSurfaceVariant
                text: "\u{1F50D}  " + panel.searchHint
            }
        }
    }
}
