import QtQuick
import Orlind.Design
import Orlind.Controls
import Orlind.App

// Draws its content, and over it, pinned to the top edge, the banner of
// `AppState.inAppBanner` when one is shown. A banner with a new serial slides in
// even while the previous one is still on screen.
Item {
    id: host
    objectName: "InAppBannerHost"
    anchors.fill: parent
    default property alias content: inner.data
    // The holder; a test may give its own.
    property var banners: AppState.inAppBanner
    // Where a tap on the card leads; the router by default.
    property var go: function (route) { AppState.router.go(route) }

    Item {
        id: inner
        anchors.fill: parent
    }

    Item {
        id: strip
        anchors { left: parent.left; right: parent.right; top: parent.top }
        height: current ? current.height : 0
        property Item current: null
        property int shownSerial: 0

        function refresh() {
            const serial = host.banners && host.banners.shown ? host.banners.serial : 0
            if (serial === shownSerial) return
            shownSerial = serial
            if (current) { current.leave(); current = null }
            if (serial > 0) current = bannerCard.createObject(strip, {
                chatId: host.banners.chatId, title: host.banners.title, body: host.banners.body,
                serial: serial })
        }
        Connections {
            target: host.banners
            function onShownChanged() { strip.refresh() }
            function onSerialChanged() { strip.refresh() }
        }
        Component.onCompleted: refresh()
    }

    Component {
        id: bannerCard
        Item {
            id: slot
            property string chatId
            property string title
            property string body
            property int serial
            // A banner on its way out is no longer the one shown.
            property bool leaving: false
            width: strip.width
            height: card.height + 16
            opacity: 0
            // The offset in banner heights: -1 above its place, 0 in it.
            property real offset: -1
            transform: Translate { y: slot.offset * slot.height }
            Component.onCompleted: { offset = 0; opacity = 1 }
            Behavior on offset { NumberAnimation { duration: 200; easing.type: Easing.OutCubic } }
            Behavior on opacity { NumberAnimation { duration: 200 } }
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
                        if (!active && translation.y < -card.height / 3) host.banners.dismiss()
                    }
                }
                TapHandler {
                    onTapped: {
                        const route = host.banners.open()
                        if (route !== "") host.go(route)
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
                        text: slot.body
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
                    Accessible.name: L10n.bannerClose
                    onClicked: host.banners.dismiss()
                }
            }
        }
    }
}
