pragma ComponentBehavior: Bound
import QtQuick
import Orlind.Base
import Orlind.Design
import Orlind.Controls
import Orlind.Groups

// The row that offers an admin of a legacy group to move it to a large
// group; it asks first, and opens the new chat once it exists.
ListTile {
    id: tile
    property string chatId: ""
    signal failed(string key)
    objectName: "group-upgrade"
    readonly property real iconSize: controller.simple ? 28 : 22
    enabled: !controller.busy
    text: Texts.text(L10n, "gv2Upgrade")
    subtitle: Texts.text(L10n, "gv2UpgradeHint")
    leading: Component {
        SquareIconAvatar {
            halfSide: tile.iconSize
            iconSource: "image://icon/chats/icons/group?color=" + Theme.scheme.onPrimaryContainer.toString().substring(1)
        }
    }
    onClicked: confirm.ask({ key: "gv2-upgrade-dialog", icon: "chats/icons/group",
                             title: Texts.text(L10n, "gv2UpgradeTitle"), text: Texts.text(L10n, "gv2UpgradeText"),
                             action: Texts.text(L10n, "gv2UpgradeAction") }, () => controller.upgrade())

    GroupUpgradeController {
        id: controller
        chatId: tile.chatId
        onFailed: (key) => tile.failed(key)
    }
    GroupV2Confirm { id: confirm }
}
