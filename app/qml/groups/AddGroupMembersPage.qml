import QtQuick
import Orlind.Base
import Orlind.Design
import Orlind.Controls
import Orlind.Groups

// Adding contacts to a group; those already in it are not offered.
Rectangle {
    id: page
    objectName: "add-members-page"
    color: Theme.tokens.scaffoldBackground
    property var args: ({})
    function hex(c) { return c.toString().substring(1) }
    function icon(name, c) { return "image://icon/chats/icons/" + name + "?color=" + hex(c) }

    AddMembersController {
        id: controller
        args: page.args
        onFailed: (key) => { snack.text = Texts.text(L10n, key); snack.open() }
    }

    AppBar {
        id: bar
        anchors.top: parent.top
        width: parent.width
        title: Texts.text(L10n, "groupAddMembers")
        leading: [
            BackButton {
                objectName: "group-add-back"
                icon.source: page.icon("arrow_back", Theme.scheme.onSurface)
                onClicked: controller.back()
            }
        ]
    }

    Item {
        anchors.top: bar.bottom
        anchors.bottom: parent.bottom
        width: Math.min(560, parent.width)
        anchors.horizontalCenter: parent.horizontalCenter
        GroupMemberPicker {
            anchors.top: parent.top
            anchors.topMargin: 16
            anchors.bottom: addButton.top
            anchors.bottomMargin: 16
            x: 16
            width: parent.width - 32
            controller: controller
        }
        FilledButton {
            id: addButton
            objectName: "group-add-confirm"
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 16
            x: 16
            width: parent.width - 32
            enabled: controller.canAdd
            icon.source: page.icon("group_add", Theme.scheme.onPrimary)
            text: controller.selectedCount === 0 ? Texts.text(L10n, "groupAdd")
                : Texts.text(L10n, "groupAdd") + " \u00b7 " + L10n.live.format("groupSelectedCount", [controller.selectedCount])
            onClicked: controller.add()
        }
    }

    SnackBar {
        id: snack
        Timer { running: snack.visible; interval: 3000; onTriggered: snack.close() }
    }
}
