import QtQuick
import Orlind.Base
import Orlind.Design
import Orlind.Controls

// The groups-v2 screens' question before a change: an optional icon, a
// title, the text, Cancel ("gv2-cancel") and the filled action
// ("gv2-confirm"). Only the action answers yes; any other way out is no.
AppDialog {
    id: dialog
    property string iconName: ""
    property string text: ""
    property string actionText: ""
    property var onYes: null
    width: 400
    // `q`: key, icon, title, text, action (as the controllers give them).
    function ask(q, yes) {
        objectName = q.key
        iconName = q.icon || ""
        title = q.title
        text = q.text
        actionText = q.action
        onYes = yes
        open()
    }
    onClosed: onYes = null
    contentItem: Column {
        // The question's key, findable in the window as well.
        objectName: dialog.objectName
        spacing: 16
        Image {
            visible: dialog.iconName.length > 0
            anchors.horizontalCenter: parent.horizontalCenter
            width: 24
            height: 24
            sourceSize.width: 24; sourceSize.height: 24
            source: dialog.iconName.length === 0 ? ""
                    : "image://icon/" + (dialog.iconName.indexOf("/") >= 0 ? "" : "groups/icons/") + dialog.iconName
                      + "?color=" + Theme.scheme.secondary.toString().substring(1)
        }
        Text {
            width: parent.width
            text: dialog.text
            wrapMode: Text.Wrap
            textFormat: Text.PlainText
            font: Theme.text.bodyMedium
            color: Theme.scheme.onSurfaceVariant
        }
    }
    footer: Row {
        layoutDirection: Qt.RightToLeft
        spacing: 8
        padding: 16
        FilledButton {
            objectName: "gv2-confirm"
            text: dialog.actionText
            onClicked: { const yes = dialog.onYes; dialog.onYes = null; dialog.close(); if (yes) yes() }
        }
        TextButton {
            objectName: "gv2-cancel"
            text: Texts.text(L10n, "cancel")
            onClicked: dialog.close()
        }
    }
}
