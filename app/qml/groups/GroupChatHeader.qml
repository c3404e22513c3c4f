import QtQuick
import Orlind.Base
import Orlind.Design
import Orlind.Controls
import Orlind.Groups

// The title of a group's conversation: its picture, name and size; a tap
// opens the group info page. `subtitle` replaces the size line (typing).
Item {
    id: header
    objectName: "group-header"
    property string chatId: ""
    property Component subtitle: null
    property bool simple: false
    implicitWidth: row.implicitWidth
    implicitHeight: row.implicitHeight + 8

    GroupHeaderController { id: controller; chatId: header.chatId }

    Accessible.role: Accessible.Button
    Accessible.name: Texts.text(L10n, "groupOpenInfo")

    Rectangle {
        anchors.fill: parent
        radius: 8
        color: tap.pressed ? Design.alpha(Theme.scheme.onSurface, 0.08) : "transparent"
    }
    Row {
        id: row
        anchors.verticalCenter: parent.verticalCenter
        spacing: 12
        GroupAvatar {
            anchors.verticalCenter: parent.verticalCenter
            groupName: controller.name
            groupPhoto: controller.photo
            size: (header.simple ? 22 : 18) * 2
        }
        Column {
            anchors.verticalCenter: parent.verticalCenter
            width: Math.max(0, header.width - 12 - (header.simple ? 44 : 36))
            Text {
                objectName: "group-title"
                width: parent.width
                text: controller.name
                textFormat: Text.PlainText
                elide: Text.ElideRight
                maximumLineCount: 1
                font: Theme.text.titleMedium
                color: Theme.scheme.onSurface
            }
            Loader {
                width: parent.width
                active: header.subtitle !== null
                visible: active
                sourceComponent: header.subtitle
            }
            Text {
                textFormat: Text.PlainText
                objectName: "group-member-count"
                visible: header.subtitle === null
                width: parent.width
                elide: Text.ElideRight
                maximumLineCount: 1
                text: !L10n ? "" : controller.left ? Texts.text(L10n, "groupLeftBanner")
                    : L10n.live.format(controller.channel ? "gv2SubscriberCount" : "groupMemberCount", [controller.count])
                font: Theme.text.bodySmall
                color: Theme.scheme.onSurfaceVariant
            }
        }
    }
    TapHandler {
        id: tap
        onTapped: controller.openInfo()
    }
}
