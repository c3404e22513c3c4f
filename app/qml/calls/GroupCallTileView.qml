pragma ComponentBehavior: Bound
import QtQuick
import Orlind.Base
import Orlind.Design
import Orlind.Calls
import Orlind.Controls

// One tile of the group call's stage: the participant's video, last still frame or avatar
// with its voice ring, the name plate, and the badges of a weak or connecting peer and of an
// assistant's points. The whole tile is one accessible node that says all of it.
Rectangle {
    id: tile
    required property string tileId
    required property string kind
    required property string name
    required property string plainName
    required property bool speaking
    required property real level
    required property bool muted
    required property bool weak
    required property bool connecting
    required property bool unanswered
    required property string visual
    required property string frozenUrl
    required property string picture
    required property QtObject renderers
    required property bool mirror
    required property int points
    required property bool large
    property bool motion: true
    // A number shown as the name keeps its digit order in right-to-left text.
    readonly property string shownName: PhoneFormat.bidi(tile.name, LayoutMirroring.enabled)
    readonly property real shorter: Math.min(tile.width, tile.height)
    readonly property real voice: Math.max(0, Math.min(1, tile.level))
    readonly property real avatarRadius: Math.max(16, Math.min(96, (tile.large ? 0.26 : 0.30) * tile.shorter))
    function t(key) { return Texts.text(L10n, key) }
    function label() {
        let said = tile.shownName
        if (tile.muted) said += ", " + tile.t("groupCallMicOff")
        if (tile.kind === "peer" && tile.weak) said += ", " + tile.t("groupCallWeak")
        else if (tile.kind === "peer" && tile.unanswered) said += ", " + tile.t("groupCallNoAnswer")
        else if (tile.kind === "peer" && tile.connecting) said += ", " + tile.t("callConnecting")
        if (tile.kind === "assistant" && tile.points > 0 && L10n) said += ", " + L10n.live.format("groupCallPoints", [tile.points])
        return said
    }
    objectName: "group-call-tile-" + tile.tileId
    radius: 16
    clip: true
    color: Theme.scheme.surfaceContainerHighest
    Accessible.role: Accessible.Graphic
    Accessible.name: tile.label()

    CallVideoView {
        objectName: "group-call-video-" + tile.tileId
        visible: tile.visual === "video"
        anchors.fill: parent
        renderers: tile.visual === "video" ? tile.renderers : null
        preview: tile.kind === "local"
        mirror: tile.mirror
        // The tile's clip is square; the picture keeps the tile's round corners itself.
        radius: tile.radius
        Accessible.ignored: true
    }
    Item {
        objectName: "group-call-frozen-" + tile.tileId
        visible: tile.visual === "frozen"
        anchors.fill: parent
        // Like the live video, the still keeps the tile's round corners itself, and so does
        // its scrim; the last picture stays until the next one has decoded.
        GroupCallStillView {
            anchors.fill: parent
            source: tile.frozenUrl
            radius: tile.radius
        }
        Rectangle {
            anchors.fill: parent
            radius: tile.radius
            color: Qt.alpha(Theme.scheme.scrim, 0.35)
        }
    }
    Item {
        visible: tile.visual === "avatar"
        anchors.fill: parent
        Rectangle {
            id: ring
            objectName: "group-call-ring-" + tile.tileId
            readonly property real inset: 2 + 6 * tile.voice
            anchors.centerIn: parent
            width: 2 * (tile.avatarRadius + ring.inset)
            height: width
            radius: Design.avatarCorners(tile.avatarRadius + ring.inset)
            color: tile.speaking ? Theme.chat.online : Theme.scheme.outlineVariant
            opacity: tile.speaking ? 0.35 + 0.5 * tile.voice : 0.25
            Behavior on width { enabled: tile.motion; NumberAnimation { duration: 120 } }
            Behavior on opacity { enabled: tile.motion; NumberAnimation { duration: 120 } }
            Behavior on color { enabled: tile.motion; ColorAnimation { duration: 120 } }
        }
        GradientAvatar {
            id: avatar
            anchors.centerIn: parent
            radius: tile.avatarRadius
            name: tile.plainName
            photo: tile.picture
            icon: tile.kind === "assistant" ? "bot" : "person"
        }
        // An assistant's name has initials like a person's: the robot on the avatar's end
        // corner says that it is no person.
        Rectangle {
            objectName: "group-call-bot-" + tile.tileId
            visible: tile.kind === "assistant"
            readonly property real side: Math.max(18, Math.round(0.7 * tile.avatarRadius))
            width: side
            height: side
            radius: side / 2
            anchors.right: avatar.right
            anchors.bottom: avatar.bottom
            anchors.rightMargin: -0.25 * side
            anchors.bottomMargin: -0.25 * side
            color: Theme.scheme.surface
            border.width: 1.5
            border.color: Theme.scheme.outlineVariant
            BotGlyph {
                anchors.centerIn: parent
                size: Math.round(0.7 * parent.side)
                color: Theme.scheme.primary
            }
        }
    }

    // The speaking frame.
    Rectangle {
        anchors.fill: parent
        radius: tile.radius
        color: "transparent"
        border.width: 3
        border.color: tile.speaking ? Theme.chat.online : "transparent"
        Behavior on border.color { enabled: tile.motion; ColorAnimation { duration: 220; easing.type: Easing.OutCubic } }
    }

    Rectangle {
        id: plate
        anchors.left: parent.left
        anchors.bottom: parent.bottom
        anchors.leftMargin: 8
        anchors.bottomMargin: 8
        width: Math.min(plateRow.implicitWidth + 16, tile.width - 16)
        height: plateRow.implicitHeight + 8
        radius: 12
        color: Qt.alpha(Theme.scheme.surface, 0.85)
        Row {
            id: plateRow
            anchors.verticalCenter: parent.verticalCenter
            x: 8
            spacing: 4
            Image {
                objectName: "group-call-muted-" + tile.tileId
                visible: tile.muted
                anchors.verticalCenter: parent.verticalCenter
                width: 16
                height: 16
                sourceSize.width: 16
                sourceSize.height: 16
                source: "image://icon/calls/icons/mic_off?color=" + Theme.scheme.error.toString().substring(1)
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                width: Math.min(implicitWidth, Math.max(0, tile.width - 32 - (tile.muted ? 20 : 0)))
                textFormat: Text.PlainText
                elide: Text.ElideRight
                maximumLineCount: 1
                text: tile.shownName
                color: Theme.scheme.onSurface
                font: tile.shorter >= 110 ? Theme.text.titleSmall : Theme.text.labelMedium
            }
        }
    }

    // A device that never answers a connection leaves the tile without sound or picture for
    // good: the words say so instead of dots that promise a connection.
    Rectangle {
        visible: tile.kind === "peer" && tile.unanswered && !tile.weak
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: plate.top
        anchors.margins: 8
        height: unansweredText.implicitHeight + 8
        radius: 12
        color: Qt.alpha(Theme.scheme.surface, 0.85)
        Text {
            id: unansweredText
            objectName: "group-call-unanswered-" + tile.tileId
            anchors.verticalCenter: parent.verticalCenter
            x: 8
            width: parent.width - 16
            horizontalAlignment: Text.AlignHCenter
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            maximumLineCount: 3
            elide: Text.ElideRight
            text: tile.t("groupCallNoAnswer")
            color: Theme.scheme.onSurface
            font: Theme.text.labelMedium
        }
    }

    Rectangle {
        id: badge
        objectName: tile.weak ? "group-call-weak-" + tile.tileId : "group-call-connecting-" + tile.tileId
        visible: tile.kind === "peer" && (tile.weak || tile.connecting)
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.rightMargin: 8
        anchors.topMargin: 8
        width: 28
        height: 28
        radius: 14
        color: tile.weak ? Theme.chat.danger : Qt.alpha(Theme.scheme.surface, 0.85)
        Image {
            anchors.centerIn: parent
            width: 16
            height: 16
            sourceSize.width: 16
            sourceSize.height: 16
            source: tile.weak ? "image://icon/calls/icons/signal_off?color=ffffff"
                              : "image://icon/calls/icons/more_horiz?color=" + Theme.scheme.onSurface.toString().substring(1)
        }
        HoverHandler { id: badgeHover }
        AppToolTip {
            visible: badgeHover.hovered
            text: tile.t(tile.weak ? "groupCallWeak" : tile.unanswered ? "groupCallNoAnswer" : "callConnecting")
        }
    }

    Rectangle {
        objectName: "group-call-points-" + tile.tileId
        visible: tile.kind === "assistant" && tile.points > 0
        anchors.left: parent.left
        anchors.top: parent.top
        anchors.leftMargin: 8
        anchors.topMargin: 8
        width: Math.max(24, pointsText.implicitWidth + 12)
        height: 24
        radius: 12
        color: Theme.scheme.primary
        Text {
            id: pointsText
            anchors.centerIn: parent
            textFormat: Text.PlainText
            text: String(tile.points)
            color: Theme.scheme.onPrimary
            font: Theme.text.labelMedium
        }
    }
}
