import QtQuick
import QtQuick.Layouts
import Orlind.Base
import Orlind.Design
import Orlind.Controls
import Orlind.Safety

// Block (or unblock) and report a contact, in the error colour.
Rectangle {
    id: card
    objectName: "contact-safety"
    property string peerId: ""
    property string name: ""
    implicitHeight: rows.implicitHeight + 16
    radius: 12
    color: Theme.scheme.surfaceContainerLow

    BlockedWatch { id: watch; userId: card.peerId }
    BlockConfirm { id: confirm }
    Component { id: blockIcon; SafetyIcon { name: "safety/block"; tint: Theme.scheme.error } }
    Component { id: unblockIcon; SafetyIcon { name: "safety/lock_open"; tint: Theme.scheme.error } }

    Column {
        id: rows
        y: 8
        width: parent.width
        ListTile {
            objectName: watch.blocked ? "contact-unblock" : "contact-block"
            width: parent.width
            enabled: !confirm.busy
            text: Texts.text(L10n, watch.blocked ? "safetyUnblock" : "safetyBlock")
            palette.text: Theme.scheme.error
            leading: watch.blocked ? unblockIcon : blockIcon
            onClicked: confirm.run(card.peerId, card.name, !watch.blocked)
        }
        ListTile {
            objectName: "contact-report"
            width: parent.width
            text: Texts.text(L10n, "safetyReport")
            leading: Component { SafetyIcon { name: "chats/flag_outlined"; tint: Theme.scheme.error } }
            onClicked: SafetyState.safetyScreenServices.openReport({ chatId: card.peerId, targetUser: card.peerId, kind: "contact" }, card.name)
        }
    }
}
