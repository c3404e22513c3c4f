import QtQuick
import Orlind.Base
import Orlind.Design
import Orlind.Controls
import Orlind.Chats
import Orlind.Groups
import Orlind.Safety
import Orlind.Profile
import Orlind.App

// The selection's more sheet: save the selected messages into Saved Messages.
Item {
    id: saveSheet
    signal saveAsked()
    visible: false
    function open() { visible = true }
    function close() { visible = false }
    ChatScrim { onDismissed: saveSheet.close() }
    Rectangle {
        width: Math.min(parent.width, 640)
        height: 48 + 44
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        radius: Theme.tokens.sheetRadius
        color: Theme.tokens.sheetBackground
        MouseArea { anchors.fill: parent }
        Rectangle {
            objectName: "selection-save"
            y: 28
            width: parent.width
            height: 48
            color: "transparent"
            TintedIcon {
                id: saveIcon
                x: 12
                anchors.verticalCenter: parent.verticalCenter
                size: 22
                name: "bookmark_add_outlined"
                tint: Theme.scheme.onSurfaceVariant
            }
            Text {
                anchors.left: saveIcon.right
                anchors.leftMargin: 16
                anchors.verticalCenter: parent.verticalCenter
                text: Texts.text(L10n, "actionSaveToSaved")
                font: Theme.text.bodyLarge
                color: Theme.scheme.onSurface
            }
            MouseArea { anchors.fill: parent; onClicked: { saveSheet.close(); saveSheet.saveAsked() } }
        }
    }
}
