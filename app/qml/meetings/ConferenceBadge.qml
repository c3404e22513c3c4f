import QtQuick
import QtQuick.Window
import Orlind.Base
import Orlind.Design
import Orlind.Meetings

// The time badge of a chat-list row whose chat has a listed conference: an event
// icon and the start (time today, weekday and time this week, else month and
// day), or "Ended"; only the icon when the text is crowded.
Row {
    id: badge
    property var card: ({})
    property string chatId: ""
    property bool large: false
    // The room the row leaves it; the text is cut with an ellipsis to fit.
    property real maximumWidth: Infinity
    objectName: "conference-badge-" + chatId
    spacing: 4
    readonly property bool crowded: Design.crowdedText(AppWide.settings ? AppWide.settings.textScale : 1.0,
                                                       Window.window ? Window.window.width : 400)

    ConferenceBadgeFace {
        id: face
        card: badge.card || ({})
    }
    Image {
        id: icon
        anchors.verticalCenter: parent.verticalCenter
        width: badge.large ? 20 : 16
        height: width
        sourceSize.width: width
        sourceSize.height: height
        source: "image://icon/meetings/icons/" + (face.ended ? "event_available" : "event") + "?color="
                + (face.ended ? Theme.scheme.onSurfaceVariant : Theme.scheme.primary).toString().substring(1)
        Accessible.role: Accessible.StaticText
        Accessible.name: face.text
    }
    Text {
        anchors.verticalCenter: parent.verticalCenter
        visible: !badge.crowded
        width: Math.max(0, Math.min(implicitWidth, 120, badge.maximumWidth - icon.width - badge.spacing))
        textFormat: Text.PlainText
        elide: Text.ElideRight
        text: face.text
        font: Theme.text.labelMedium
        color: face.ended ? Theme.scheme.onSurfaceVariant : Theme.scheme.primary
    }
}
