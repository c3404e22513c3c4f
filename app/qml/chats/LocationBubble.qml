pragma ComponentBehavior: Bound
import QtQuick
import Orlind.Base
import Orlind.Design
import Orlind.Chats
import Orlind.Controls

// A message that carries a location: a one-off point or a live location. The
// small map, the title over the accuracy or the time a live share has left, and
// on the sharing device "Stop sharing". A tap opens the point in a map service.
Item {
    id: root
    property LocationFlow flow
    property string messageId: ""
    property bool own: false
    // The sender's name above the map, or empty.
    property string senderName: ""
    property var location: ({})
    property bool simple: false

    // Moves each minute while live, so the time left and the switch to ended follow the clock.
    property int tick: 0
    readonly property var face: flow ? flow.face(messageId, own, location, tick + flow.revision) : ({})
    readonly property bool live: !!face.live
    readonly property string title: face.title ? Texts.text(L10n, face.title) : (face.label || "")
    readonly property string status: !face.status ? ""
                                   : face.statusArg === undefined || face.statusArg === null
                                     ? Texts.text(L10n, face.status)
                                     : L10n.live.format(face.status, [face.statusArg])

    objectName: "location-" + messageId
    implicitHeight: card.height + 4

    Timer {
        interval: 60000
        repeat: true
        running: root.live && root.visible
        onTriggered: root.tick++
    }

    Item {
        id: card
        x: 10
        y: 2
        width: root.width - 20
        height: column.height
        Accessible.role: Accessible.Button
        Accessible.name: root.title + ". " + root.status + ". " + Texts.text(L10n, "locationOpenMaps")
        Accessible.onPressAction: root.open()

        Rectangle {  // the bubble's shadow, below the card
            anchors.fill: parent
            anchors.topMargin: Theme.chat.bubbleShadowOffsetY
            anchors.bottomMargin: -Theme.chat.bubbleShadowOffsetY
            radius: 16
            color: Design.alpha(Theme.chat.bubbleShadowColor, Math.min(1, Theme.chat.shadowAlpha * 2))
            visible: Theme.chat.shadowAlpha > 0
        }
        Rectangle {
            objectName: "location-card-" + root.messageId
            anchors.fill: parent
            radius: 16
            color: Theme.tokens.cardColor
            border.width: root.live ? 2 : 1
            border.color: root.live ? Theme.scheme.primary : Design.alpha(Theme.scheme.outlineVariant, 0.8)
        }
        TapHandler { onTapped: root.open() }

        Column {
            id: column
            width: parent.width
            Text {
                textFormat: Text.PlainText
                visible: text.length > 0
                x: 12
                topPadding: 8
                bottomPadding: 4
                width: parent.width - 24
                elide: Text.ElideRight
                text: root.own ? "" : root.senderName
                font: Theme.text.labelLarge
                color: Theme.scheme.primary
            }
            Item {
                width: parent.width
                height: root.simple ? 170 : 140
                // Only the top corners round: the card's inner edge, 2 px in while live.
                Item {
                    id: mapClip
                    anchors.fill: parent
                    anchors.margins: root.live ? 2 : 1
                    anchors.bottomMargin: 0
                    clip: true
                    LocationMap {
                        width: parent.width
                        height: parent.height
                        flow: root.flow
                        lat: root.face.lat || 0
                        lon: root.face.lon || 0
                        live: root.live
                        ended: !!root.face.ended
                    }
                }
            }
            Row {
                x: 12
                width: parent.width - 24
                height: Math.max(texts.height, stop.visible ? stop.height : 0) + 16
                spacing: 8
                TintedIcon {
                    anchors.verticalCenter: parent.verticalCenter
                    size: 20
                    name: root.live ? "share_location" : "location_on_outlined"
                    tint: root.live ? Theme.scheme.primary : Design.alpha(Theme.scheme.onSurface, 0.72)
                }
                Column {
                    id: texts
                    anchors.verticalCenter: parent.verticalCenter
                    width: parent.width - 28 - (stop.visible ? stop.width + 8 : 0)
                    Text {
                        textFormat: Text.PlainText
                        width: parent.width
                        elide: Text.ElideRight
                        maximumLineCount: 1
                        text: root.title
                        font: root.simple ? Theme.text.titleMedium : Theme.text.bodyLarge
                        color: Theme.scheme.onSurface
                    }
                    Text {
                        objectName: "location-status-" + root.messageId
                        textFormat: Text.PlainText
                        visible: text.length > 0
                        width: parent.width
                        elide: Text.ElideRight
                        text: root.status
                        font: Theme.text.bodySmall
                        color: root.live ? Theme.scheme.primary : Design.alpha(Theme.scheme.onSurface, 0.72)
                    }
                }
                TextButton {
                    id: stop
                    objectName: "location-stop-" + root.messageId
                    anchors.verticalCenter: parent.verticalCenter
                    visible: !!root.face.stopShown
                    text: Texts.text(L10n, "locationStop")
                    onClicked: root.flow.stop(root.messageId)
                }
            }
        }
    }

    function open() {
        if (flow && face.mapsUrl) flow.openMap(face.mapsUrl)
    }
}
