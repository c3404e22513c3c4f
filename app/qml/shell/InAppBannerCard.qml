import QtQuick
import Orlind.Base
import Orlind.Design
import Orlind.Controls

// One banner of InAppBannerHost: slides in from above when made, and out
// again on leave(), then goes away.
Item {
    id: slot
    property string chatId
    property string title
    property string body
    property int serial
    // The holder the card dismisses and opens, and where a tap on it leads.
    property var banners
    property var go
    // A banner on its way out is no longer the one shown.
    property bool leaving: false
    width: parent ? parent.width : 0
    height: card.height + 16
    opacity: 0
    // The offset in banner heights: -1 above its place, 0 in it.
    property real offset: -1
    transform: Translate { y: slot.offset * slot.height }
    Component.onCompleted: { offset = 0; opacity = 1 }
    Behavior on offset { NumberAnimation { duration: 200; easing.type: Easing.OutCubic } }
    Behavior on opacity { NumberAnimation { duration: 200 } }
    function t(key) { return L10n && typeof L10n[key] === "string" ? L10n[key] : "" }
    function leave() {
        enabled = false
        leaving = true
        offset = -1
        opacity = 0
        removal.start()
    }
    Timer { id: removal; interval: 220; onTriggered: slot.destroy() }

    Rectangle {
        id: card
        objectName: slot.leaving ? "" : "in-app-banner"
        anchors.horizontalCenter: parent.horizontalCenter
        y: 8
        width: Math.min(560, slot.width - 16)
        height: Math.max(56, texts.implicitHeight + 24)
        radius: 16
        color: Theme.scheme.surfaceContainerHigh
        border.color: Theme.scheme.outlineVariant
        border.width: 1

        // Swiping up: the card follows the pointer and leaves past a third
        // of its height; a short drag is a tap.
        DragHandler {
            id: swipe
            objectName: "banner-" + slot.serial
            target: null
            xAxis.enabled: false
            onActiveChanged: {
                if (!active && translation.y < -card.height / 3) slot.banners.dismiss()
            }
        }
        TapHandler {
            onTapped: {
                const route = slot.banners.open()
                if (route !== "") slot.go(route)
            }
        }

        Image {
            id: glyph
            anchors { left: parent.left; leftMargin: 16; verticalCenter: parent.verticalCenter }
            width: 24; height: 24
            sourceSize.width: 24; sourceSize.height: 24
            source: "image://icon/chat_bubble?color=" + Theme.scheme.primary.toString().substring(1)
        }
        Column {
            id: texts
            anchors { left: glyph.right; leftMargin: 12; right: close.left; rightMargin: 4
                      verticalCenter: parent.verticalCenter }
            spacing: 2
            Text {
                textFormat: Text.PlainText
                objectName: slot.leaving ? "" : "in-app-banner-title"
                width: parent.width
                text: slot.title
                color: Theme.scheme.onSurface
                font.weight: Font.DemiBold
                font.pixelSize: 15
                elide: Text.ElideRight
                maximumLineCount: 1
            }
            Text {
                textFormat: Text.PlainText
                objectName: slot.leaving ? "" : "in-app-banner-body"
                width: parent.width
                visible: slot.body !== ""
                text: Design.drawnText(slot.body)
                Accessible.name: slot.body
                color: Theme.scheme.onSurfaceVariant
                font.pixelSize: 14
                wrapMode: Text.Wrap
                elide: Text.ElideRight
                maximumLineCount: 2
            }
        }
        IconButton {
            id: close
            objectName: slot.leaving ? "" : "in-app-banner-close"
            anchors { right: parent.right; rightMargin: 4; verticalCenter: parent.verticalCenter }
            icon.source: "image://icon/chats/icons/close?color=" + Theme.scheme.onSurfaceVariant.toString().substring(1)
            Accessible.role: Accessible.Button
            Accessible.name: slot.t("bannerClose")
            onClicked: slot.banners.dismiss()
        }
    }
}
