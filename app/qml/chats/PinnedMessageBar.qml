import QtQuick
import Orlind.Base
import Orlind.Design
import Orlind.Controls

// The chat's pinned message above the list: a tap jumps to it; the close
// button unpins, shown only to people who may pin here.
Rectangle {
    id: bar
    objectName: "pinned-bar"
    property string previewText: ""
    property bool simple: false
    property bool canUnpin: false
    signal openAsked()
    signal unpinAsked()
    height: simple ? 60 : 48
    color: Theme.tokens.scaffoldBackground

    Rectangle {
        anchors.bottom: parent.bottom
        width: parent.width
        height: 1
        color: Theme.scheme.outlineVariant
    }
    Item {
        objectName: "pinned-bar-open"
        anchors.left: parent.left
        anchors.right: unpin.visible ? unpin.left : parent.right
        height: parent.height
        Accessible.role: Accessible.Button
        Accessible.name: Texts.text(L10n, "pinnedMessage") + ": " + bar.previewText
        Rectangle {
            x: 12
            anchors.verticalCenter: parent.verticalCenter
            width: 3
            height: bar.simple ? 40 : 32
            radius: 1.5
            color: Theme.scheme.primary
        }
        Column {
            x: 24
            width: parent.width - 32
            anchors.verticalCenter: parent.verticalCenter
            Text {
                width: parent.width
                text: Texts.text(L10n, "pinnedMessage")
                color: Theme.scheme.primary
                font: bar.simple ? Theme.text.titleSmall : Theme.text.labelMedium
                elide: Text.ElideRight
                maximumLineCount: 1
            }
            Text {
                objectName: "pinned-bar-text"
                width: parent.width
                text: Design.drawnText(bar.previewText)
                Accessible.name: bar.previewText
                textFormat: Text.PlainText
                color: Theme.scheme.onSurface
                font: bar.simple ? Theme.text.bodyLarge : Theme.text.bodyMedium
                elide: Text.ElideRight
                maximumLineCount: 1
            }
        }
        MouseArea { anchors.fill: parent; onClicked: bar.openAsked() }
    }
    IconButton {
        id: unpin
        objectName: "pinned-bar-unpin"
        visible: bar.canUnpin
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        icon.source: "image://icon/chats/icons/close?color=" + Theme.scheme.onSurfaceVariant.toString().substring(1)
        AppToolTip {
            visible: unpin.hovered
            text: Texts.text(L10n, "unpin")
        }
        onClicked: bar.unpinAsked()
    }
}
