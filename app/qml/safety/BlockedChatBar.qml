import QtQuick
import Orlind.Base
import Orlind.Design
import Orlind.Controls

// In place of the composer of a blocked one-to-one chat: unblocking asks nothing.
Rectangle {
    id: bar
    objectName: "chat-blocked-bar"
    property string userId: ""
    property string name: ""
    property real bottomInset: 0
    // The scene point where the pointer was last seen over the bar, kept after the bar goes.
    readonly property point pointerAt: pointer.lastAt
    implicitHeight: Math.max(64, row.implicitHeight + 24) + bottomInset
    color: Theme.scheme.surfaceContainerHigh

    BlockConfirm { id: confirm }
    HoverHandler {
        id: pointer
        property point lastAt: Qt.point(-1, -1)
        onPointChanged: if (pointer.hovered) pointer.lastAt = pointer.point.scenePosition
    }

    Row {
        id: row
        x: 16
        y: 12
        width: parent.width - 32
        spacing: 12
        SafetyIcon {
            anchors.verticalCenter: parent.verticalCenter
            name: "safety/block"
            tint: Theme.scheme.error
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            width: parent.width - 36 - unblock.width - 12
            text: Texts.text(L10n, "safetyBlockedBar")
            font: Theme.text.bodyLarge
            color: Theme.scheme.onSurface
            wrapMode: Text.Wrap
        }
        FilledButton {
            id: unblock
            objectName: "chat-unblock"
            anchors.verticalCenter: parent.verticalCenter
            tonal: true
            enabled: !confirm.busy
            text: Texts.text(L10n, "safetyUnblock")
            onClicked: confirm.run(bar.userId, bar.name, false)
        }
    }
}
