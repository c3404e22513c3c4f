pragma ComponentBehavior: Bound
import QtQuick
import Orlind.Base
import Orlind.Design
import Orlind.Calls
import Orlind.Controls

// The bar in a group chat that shows a call heard there, with its join button (or that it is
// full). It reads the call again on every change and every 30 seconds, so a call not heard
// for a while leaves without any other event. A null call (a scope without group calls) and
// an empty chat id show nothing.
Rectangle {
    id: banner
    required property GroupCallViewModel call
    required property string chatId
    property int tick: 0
    // What a missing call shows: nothing.
    property groupCallBannerState none
    readonly property groupCallBannerState heard: banner.heardAt(banner.tick)
    function t(key) { return Texts.text(L10n, key) }
    // The call heard in this chat as of the `tick`th change or rebuild.
    function heardAt(tick: int): groupCallBannerState {
        if (banner.call === null) return banner.none
        return tick >= 0 ? banner.call.bannerFor(banner.chatId) : banner.call.bannerFor("")
    }
    objectName: "group-call-banner"
    visible: banner.heard.shown
    implicitHeight: visible ? Math.max(48, row.implicitHeight + 16) : 0
    color: Theme.scheme.primaryContainer

    Connections {
        target: banner.call
        function onChanged() { banner.tick++ }
    }
    Timer {
        running: banner.chatId !== "" && banner.call !== null
        interval: 30000
        repeat: true
        onTriggered: banner.tick++
    }
    Row {
        id: row
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        anchors.leftMargin: 16
        anchors.rightMargin: 16
        spacing: 12
        Image {
            id: glyph
            anchors.verticalCenter: parent.verticalCenter
            width: 24
            height: 24
            sourceSize.width: 24
            sourceSize.height: 24
            source: "image://icon/chats/icons/group?color=" + Theme.scheme.onPrimaryContainer.toString().substring(1)
        }
        Text {
            objectName: "group-call-banner-text"
            anchors.verticalCenter: parent.verticalCenter
            width: parent.width - glyph.width - (banner.heard.full ? full.width : join.width) - 2 * parent.spacing
            textFormat: Text.PlainText
            elide: Text.ElideRight
            text: L10n ? L10n.live.format("groupCallBanner", [banner.heard.count]) : ""
            color: Theme.scheme.onPrimaryContainer
            font: Theme.text.titleSmall
        }
        FilledButton {
            id: join
            objectName: "group-call-join"
            visible: !banner.heard.full
            anchors.verticalCenter: parent.verticalCenter
            text: banner.t("groupCallJoin")
            onClicked: if (banner.call) banner.call.joinHeard(banner.chatId)
        }
        Text {
            id: full
            objectName: "group-call-full"
            visible: banner.heard.full
            anchors.verticalCenter: parent.verticalCenter
            textFormat: Text.PlainText
            text: banner.t("groupCallFull")
            color: Theme.scheme.onPrimaryContainer
            font: Theme.text.labelLarge
        }
    }
}
