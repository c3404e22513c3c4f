import QtQuick
import Orlind.Base
import Orlind.Design
import Orlind.Controls

// Draws its content, and over it, pinned to the top edge, the banner of
// `AppWide.inAppBanner` when one is shown. A banner with a new serial slides in
// even while the previous one is still on screen.
Item {
    id: host
    objectName: "InAppBannerHost"
    anchors.fill: parent
    default property alias content: inner.data
    // The holder; a test may give its own.
    property var banners: AppWide.inAppBanner
    // Where a tap on the card leads; the router by default.
    property var go: function (route) { AppWide.router.go(route) }

    Item {
        id: inner
        anchors.fill: parent
    }

    Item {
        id: strip
        anchors { left: parent.left; right: parent.right; top: parent.top }
        height: current ? current.height : 0
        property InAppBannerCard current: null
        property int shownSerial: 0

        function refresh() {
            const serial = host.banners && host.banners.shown ? host.banners.serial : 0
            if (serial === shownSerial) return
            shownSerial = serial
            if (current) { current.leave(); current = null }
            if (serial > 0) current = bannerCard.createObject(strip, {
                banners: host.banners, go: host.go,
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
        InAppBannerCard {}
    }
}
