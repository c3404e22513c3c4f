import QtQuick
import Orlind.Base
import Orlind.Design
import Orlind.Controls

// What a route shows while its screen is not part of this build, and the router's page
// for a location that matches no route: a plain page that says so, never a blank one.
Rectangle {
    id: page
    // The page host names it by the route's key.
    readonly property bool unavailable: true
    property var args: ({})
    property string screen: ""
    property string location: ""
    readonly property bool notFound: screen === "NotFoundPage"

    function label(key) {
        if (!L10n) return ""
        const t = L10n[key]
        return typeof t === "string" ? t : ""
    }

    color: Theme.tokens.scaffoldBackground

    // The way back to where the person came from, for the mouse as for the keyboard.
    AppBar {
        id: bar
        anchors.top: parent.top
        width: parent.width
        leading: [
            IconButton {
                id: unavailableBackButton
                objectName: "unavailable-back"
                icon.source: "image://icon/chats/icons/arrow_back?color="
                             + Theme.scheme.onSurface.toString().substring(1)
                Accessible.name: page.label("back")
                AppToolTip { visible: unavailableBackButton.hovered; text: page.label("back") }
                onClicked: if (AppWide.router) AppWide.router.back()
            }
        ]
    }

    Column {
        anchors.centerIn: parent
        width: Math.min(parent.width - 48, 420)
        spacing: 8
        Text {
            textFormat: Text.PlainText
            objectName: "unavailable-text"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            text: page.label(page.notFound ? "pageNotFound" : "screenUnavailable")
            font: Theme.text.titleLarge
            color: Theme.scheme.onSurface
        }
        Text {
            objectName: "unavailable-location"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            textFormat: Text.PlainText
            elide: Text.ElideMiddle
            text: page.location
            font: Theme.text.bodyMedium
            color: Theme.scheme.onSurfaceVariant
        }
    }
}
