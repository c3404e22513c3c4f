import QtQuick
import Orlind.Base
import Orlind.Design
import Orlind.Controls
import Orlind.Chats

// The row that starts a new folder: its icon on the primary container.
ListTile {
    text: Texts.text(L10n, "folderNew")
    font: Theme.tokens.listTileTitle
    leading: Component {
        Rectangle {
            width: 40; height: 40; radius: 20
            color: Theme.scheme.primaryContainer
            TintedIcon {
                anchors.centerIn: parent
                name: "create_new_folder"
                tint: Theme.scheme.onPrimaryContainer
            }
        }
    }
}
