import QtQuick
import Orlind.Base
import Orlind.Design
import Orlind.Controls
import Orlind.Safety

// The strip a one-to-one conversation shows while its peer's security code is
// changed since it was verified (`broken`, which the conversation follows); it
// takes no space otherwise. A tap anywhere on it, or on Compare, opens the code's page.
Item {
    id: root
    property string chatId: ""
    property string name: ""
    // Icon and text on one row, the button on its own line (large text on a narrow window).
    property bool crowded: false
    property bool broken: false
    visible: broken
    implicitHeight: broken ? strip.height : 0
    height: implicitHeight

    function compare() { AppWide.router.go(SafetyState.safetyServices.safetyLocation(root.chatId, true)) }

    Rectangle {
        id: strip
        objectName: "safety-broken-banner"
        width: parent.width
        height: content.height + 16
        color: Theme.scheme.errorContainer
        MouseArea { anchors.fill: parent; onClicked: root.compare() }

        Item {
            id: content
            x: 16
            y: 8
            width: parent.width - 32
            height: root.crowded ? textRow.height + compareButton.height
                                 : Math.max(textRow.height, compareButton.height)
            Row {
                id: textRow
                spacing: 12
                width: root.crowded ? parent.width : parent.width - compareButton.width - 8
                anchors.verticalCenter: root.crowded ? undefined : parent.verticalCenter
                Image {
                    id: glyph
                    width: 24
                    height: 24
                    sourceSize.width: 24; sourceSize.height: 24
                    anchors.verticalCenter: parent.verticalCenter
                    source: "image://icon/chats/icons/gpp_maybe?color=" + Theme.scheme.onErrorContainer.toString().substring(1)
                }
                Text {
                    objectName: "safety-broken-text"
                    width: textRow.width - glyph.width - textRow.spacing
                    anchors.verticalCenter: parent.verticalCenter
                    text: L10n ? L10n.live.format("safetyBrokenBanner", [root.name]) : ""
                    textFormat: Text.PlainText
                    font: Theme.text.bodyMedium
                    color: Theme.scheme.onErrorContainer
                    wrapMode: Text.WordWrap
                }
            }
            TextButton {
                id: compareButton
                objectName: "safety-broken-compare"
                anchors.right: parent.right
                y: root.crowded ? textRow.height : (parent.height - height) / 2
                text: Texts.text(L10n, "safetyBrokenCompare")
                onClicked: root.compare()
            }
        }
    }
}
