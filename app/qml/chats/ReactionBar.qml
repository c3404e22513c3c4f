pragma ComponentBehavior: Bound
import QtQuick
import Orlind.Base
import Orlind.Design
import Orlind.Controls

// The quick reactions as a row of round buttons that wraps when short of
// width. Picking the highlighted one again asks to remove it ("").
Flow {
    id: bar
    property string current: ""
    property bool simple: false
    // A channel's post offers its palette alone, without the full picker.
    property var choices: []
    signal picked(string emoji)
    // The button after the row: every emoji, in the full picker.
    signal moreAsked()
    readonly property real size: simple ? 52 : 40
    readonly property bool restricted: !!choices && choices.length > 0
    readonly property var emojis: restricted ? choices
        : ["\u2764\uFE0F", "\u{1F44D}", "\u{1F525}", "\u{1F602}", "\u{1F62E}", "\u{1F622}", "\u{1F64F}"]
    spacing: 4
    // Centred on every line.
    leftPadding: Math.max(0, (width - Math.min(width, (emojis.length + (restricted ? 0 : 1)) * (size + spacing))) / 2)

    Repeater {
        model: bar.emojis
        Rectangle {
            id: button
            required property string modelData
            readonly property bool selected: modelData === bar.current
            objectName: "quick-react-" + modelData
            width: bar.size
            height: bar.size
            radius: width / 2
            color: selected ? Design.alpha(Theme.scheme.primary, 0.22) : "transparent"
            scale: hover.hovered ? 1.28 : 1
            Behavior on scale { NumberAnimation { duration: 120; easing.type: Easing.OutBack } }
            Accessible.role: Accessible.Button
            Accessible.name: modelData
            Accessible.checked: selected
            Text {
                textFormat: Text.PlainText
                anchors.centerIn: parent
                text: button.modelData
                font.pixelSize: bar.size * 0.55
            }
            HoverHandler { id: hover }
            MouseArea { anchors.fill: parent; onClicked: bar.picked(button.selected ? "" : button.modelData) }
        }
    }
    Rectangle {
        id: more
        objectName: "emoji-more"
        visible: !bar.restricted
        width: bar.size
        height: bar.size
        radius: width / 2
        color: moreHover.hovered ? Theme.tokens.hoverColor : "transparent"
        Accessible.role: Accessible.Button
        Accessible.name: Texts.text(L10n, "moreReactions")
        TintedIcon {
            anchors.centerIn: parent
            size: bar.size * 0.55
            name: "add_reaction"
            tint: Theme.scheme.onSurfaceVariant
        }
        HoverHandler { id: moreHover }
        AppToolTip { text: Texts.text(L10n, "moreReactions"); visible: moreHover.hovered }
        MouseArea { anchors.fill: parent; onClicked: bar.moreAsked() }
    }
}
