pragma ComponentBehavior: Bound
import QtQuick
import Orlind.Base
import Orlind.Design
import Orlind.Controls
import Orlind.Chats

// A chat with the chosen look: the wallpaper and, over it, a day chip, a message from Mom,
// the reply and (outside simple mode) a big emoji. The messages are samples, never stored.
Rectangle {
    id: preview
    objectName: "wallpaper-preview"
    // {id, path, blur, dim}
    property var choice: ({})
    property string accent: ""
    property bool simple: false
    function t(key) { return Texts.text(L10n, key) }
    function at(secondsAgo) { return Qt.formatTime(new Date(Date.now() - secondsAgo * 1000), "hh:mm") }
    radius: 24
    clip: true
    color: "transparent"
    implicitHeight: 270

    ChatWallpaper {
        objectName: "wallpaper-preview-paint"
        anchors.fill: parent
        radius: 24
        wallpaperId: preview.choice.id || "sci_astronomy"
        path: preview.choice.path || ""
        blur: preview.choice.blur || 0
        dim: preview.choice.dim || 0
        accent: preview.accent
        dark: Theme.dark
    }
    Column {
        enabled: false
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 12
        spacing: 4
        ServiceChip {
            anchors.horizontalCenter: parent.horizontalCenter
            text: preview.t("today")
            large: preview.simple
        }
        MessageBubble {
            width: parent.width
            simple: preview.simple
            motion: false
            availableWidth: parent.width
            senderLabel: preview.t("appearancePreviewName")
            row: ({ messageId: "preview-in", text: preview.t("appearancePreviewIncoming"), outgoing: false,
                    status: "delivered", timeText: preview.at(180), firstOfRun: true, lastOfRun: true })
        }
        MessageBubble {
            width: parent.width
            simple: preview.simple
            motion: false
            availableWidth: parent.width
            row: ({ messageId: "preview-out", text: preview.t("appearancePreviewOutgoing"), outgoing: true,
                    status: "read", timeText: preview.at(60), firstOfRun: true, lastOfRun: true })
        }
        MessageBubble {
            visible: !preview.simple
            width: parent.width
            motion: false
            availableWidth: parent.width
            row: ({ messageId: "preview-emoji", text: "🔥", outgoing: false, status: "delivered",
                    timeText: preview.at(0), firstOfRun: true, lastOfRun: true })
        }
    }
}
