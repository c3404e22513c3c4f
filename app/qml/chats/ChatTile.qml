import QtQuick
import QtQuick.Templates as T
import Orlind.Base
import Orlind.Design
import Orlind.Controls
import Orlind.Chats

// One row of the chat list. It reports its gestures and does nothing else.
T.ItemDelegate {
    id: tile
    property var row: ({})
    property bool simple: false
    signal opened()
    signal menuAsked(point at)

    readonly property string title: Texts.displayName(L10n, row?.name, row?.phone)
    // The last message is a call: its icon and line, in the error colour when missed here.
    readonly property bool callLine: row?.subtitleKind === "call" && !!row?.callLine && !!row?.callLine.titleKey
    readonly property bool callMissed: callLine && !!row?.callLine.missed
    readonly property bool current: !!row?.selected
    readonly property bool hasUnread: row?.unread > 0
    readonly property bool noticeLine: row?.subtitleKind === "notice"
    // The chat's listed conference (its card as a meeting row), shown as a badge after the name.
    readonly property bool hasConference: !!row?.conference && row?.conference.startsAt !== undefined
    readonly property real avatarRadius: simple ? 28 : 26

    objectName: "chat-" + row?.chatId
    // A screen reader names the row by the chat and reads its last line after.
    Accessible.name: tile.title
    Accessible.description: ChatTexts.rowSubtitle(L10n, tile.row)
    implicitHeight: Math.max(avatar.height + 16, 64) + (simple ? 8 : 0)
    leftInset: 4
    rightInset: 4
    topInset: 1
    bottomInset: 1
    // Paddings do not follow the layout direction by themselves: the avatar's side is 8.
    leftPadding: mirrored ? 16 : 8
    rightPadding: mirrored ? 8 : 16
    onClicked: tile.opened()

    background: Rectangle {
        radius: Theme.tokens.listTileRadius
        color: tile.row?.selected ? Theme.tokens.listTileSelectedTileColor
             : tile.pressed ? Design.alpha(Theme.scheme.onSurface, 0.08)
             : tile.hovered ? Theme.tokens.hoverColor : "transparent"
        Rectangle {  // the divider, under the text; anchored so that it mirrors
            height: 0.6
            anchors.left: parent.left
            anchors.leftMargin: 8 + 2 * tile.avatarRadius + 12
            anchors.right: parent.right
            anchors.rightMargin: 6
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 0.5
            color: Design.alpha(Theme.scheme.outlineVariant, Theme.dark ? 0.9 : 0.6)
        }
        FocusMark { control: tile; offset: 0 }
    }

    // Made here, not deferred: the ids inside it are read from outside it.
    contentItem: tileContent
    Item {
        id: tileContent
        GradientAvatar {
            id: avatar
            objectName: "chat-avatar-" + tile.row?.chatId
            anchors.left: parent.left  // the reading start, right to left too
            anchors.verticalCenter: parent.verticalCenter
            radius: tile.avatarRadius
            name: tile.title
            photo: tile.row?.photo || ""
            online: !!tile.row?.online
            icon: tile.row?.group ? "group" : tile.row?.bot ? "bot" : "person"
        }
        Column {
            anchors.left: avatar.right
            anchors.leftMargin: 12
            anchors.right: trailing.left
            anchors.rightMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            spacing: 2
            Row {
                id: titleRow
                width: parent.width
                spacing: 6
                // The width the name and the conference badge share: the badge takes at most two
                // parts of five, unless the text is crowded (then the badge is its icon alone).
                readonly property real shared: width - (timerIcon.visible ? timerIcon.width + 6 : 0)
                                               - (botBadge.visible ? botBadge.width + 6 : 0)
                                               - (teamBadge.visible ? teamBadge.width + 6 : 0)
                Text {
                    textFormat: Text.PlainText
                    objectName: "chat-title-" + tile.row?.chatId
                    width: Math.min(implicitWidth,
                                    titleRow.shared - (conferenceBadge.visible ? conferenceBadge.width + 6 : 0))
                    text: tile.title
                    font: Texts.font(Theme.tokens.listTileTitle, tile.hasUnread ? Font.DemiBold : -1)
                    color: Theme.scheme.onSurface
                    elide: Text.ElideRight
                }
                TeamBadge {
                    id: teamBadge
                    visible: !!tile.row?.team
                    anchors.verticalCenter: parent.verticalCenter
                    size: 16
                }
                BotGlyph {
                    id: botBadge
                    objectName: "bot-badge-" + tile.row?.chatId
                    visible: !!tile.row?.bot
                    anchors.verticalCenter: parent.verticalCenter
                    size: 14
                    color: Theme.scheme.primary
                }
                // The badge of a listed conference (ChatCards); where the text is crowded it
                // shows its icon alone.
                RowPart {
                    id: conferenceBadge
                    active: tile.hasConference && ChatCards.conferenceBadge !== null
                    anchors.verticalCenter: parent.verticalCenter
                    component: ChatCards.conferenceBadge
                }
                Binding {
                    target: conferenceBadge.item
                    property: "card"
                    value: tile.hasConference ? tile.row?.conference : ({})
                    when: conferenceBadge.item !== null
                }
                Binding {
                    target: conferenceBadge.item
                    property: "chatId"
                    value: tile.row?.chatId ?? ""
                    when: conferenceBadge.item !== null
                }
                Binding { target: conferenceBadge.item; property: "large"; value: tile.simple; when: conferenceBadge.item !== null }
                Binding {
                    target: conferenceBadge.item
                    property: "maximumWidth"
                    value: (titleRow.shared - 6) * 2 / 5
                    when: conferenceBadge.item !== null
                }
                TintedIcon {
                    id: timerIcon
                    objectName: "timer-" + tile.row?.chatId
                    visible: tile.row?.timerS > 0
                    anchors.verticalCenter: parent.verticalCenter
                    size: tile.simple ? 20 : 16
                    name: "timer"
                    tint: Theme.scheme.onSurfaceVariant
                    Accessible.role: Accessible.Graphic
                    Accessible.name: visible ? L10n.live.format("timerBadgeTooltip",
                                                                [TimerTexts.description(L10n.live, tile.row?.timerS)]) : ""
                }
            }
            Row {
                width: parent.width
                spacing: 4
                StatusTicks {
                    id: ticks
                    visible: tile.row?.subtitleKind === "text" && tile.row?.status.length > 0
                    status: tile.row?.status || "sending"
                    size: 18
                    readColor: "#34B7F1"
                    color: Theme.scheme.onSurfaceVariant
                }
                TintedIcon {
                    id: callIcon
                    visible: tile.callLine
                    anchors.verticalCenter: parent.verticalCenter
                    size: 16
                    name: tile.callLine ? tile.row?.callLine.icon : ""
                    tint: tile.callMissed ? Theme.scheme.error : Theme.scheme.onSurfaceVariant
                }
                TintedIcon {
                    id: noticeIcon
                    objectName: "notice-icon-" + tile.row?.chatId
                    visible: tile.noticeLine
                    anchors.verticalCenter: parent.verticalCenter
                    size: 16
                    name: tile.noticeLine ? ChatTexts.noticeIcon(tile.row?.noticeKind, tile.row?.noticeSeconds) : ""
                    tint: Theme.scheme.onSurfaceVariant
                }
                Text {
                    textFormat: Text.PlainText
                    objectName: tile.row?.subtitleKind === "typing" ? "typing-" + tile.row?.chatId
                              : tile.row?.subtitleKind === "draft" ? "draft-" + tile.row?.chatId
                              : tile.row?.subtitleKind === "notice" ? "last-notice-" + tile.row?.chatId
                              : tile.row?.subtitleKind === "members" ? "members-" + tile.row?.chatId
                              : tile.callLine ? "last-call-" + tile.row?.chatId
                              : "subtitle-" + tile.row?.chatId
                    width: parent.width - (ticks.visible ? ticks.width + 4 : 0) - (callIcon.visible ? callIcon.width + 4 : 0)
                           - (noticeIcon.visible ? noticeIcon.width + 4 : 0)
                    // Keycaps drawn whole by the emoji font; the tile's description keeps them as written.
                    text: Design.drawnText(ChatTexts.rowSubtitle(L10n, tile.row))
                    font: Texts.font(Theme.text.bodyMedium, -1,
                                     tile.row?.subtitleKind === "typing" || tile.row?.subtitleKind === "deleted")
                    color: tile.row?.subtitleKind === "typing" ? Theme.scheme.primary
                         : tile.row?.subtitleKind === "draft" || tile.callMissed ? Theme.scheme.error
                         : Theme.scheme.onSurfaceVariant
                    elide: Text.ElideRight
                    maximumLineCount: 1
                }
            }
        }
        Column {
            id: trailing
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            spacing: 4
            Text {
                textFormat: Text.PlainText
                anchors.right: parent.right
                text: tile.row?.timeText ?? ""
                font: Theme.text.bodySmall
                color: tile.hasUnread && !tile.row?.muted ? Theme.scheme.primary : Theme.scheme.onSurfaceVariant
            }
            Row {
                anchors.right: parent.right
                spacing: 4
                TintedIcon {
                    objectName: "muted-" + tile.row?.chatId
                    visible: !!tile.row?.muted
                    size: 16
                    name: "volume_off"
                    tint: Theme.scheme.onSurfaceVariant
                }
                TintedIcon {
                    objectName: "pinned-" + tile.row?.chatId
                    visible: !!tile.row?.pinned && !tile.hasUnread
                    size: 16
                    name: "push_pin"
                    tint: Theme.scheme.onSurfaceVariant
                }
                Rectangle {
                    objectName: "unread-" + tile.row?.chatId
                    visible: tile.hasUnread
                    height: 20
                    width: Math.max(20, count.implicitWidth + 12)
                    radius: 10
                    color: tile.row?.muted ? Theme.scheme.outline : Theme.scheme.primary
                    Accessible.name: L10n.live.format("unreadCount", [tile.row?.unread ?? 0])
                    Text {
                        id: count
                        textFormat: Text.PlainText
                        anchors.centerIn: parent
                        text: tile.row?.unreadText ?? ""
                        font: Theme.text.labelSmall
                        color: tile.row?.muted ? Theme.scheme.surface : Theme.scheme.onPrimary
                    }
                }
            }
        }
        TapHandler {
            acceptedButtons: Qt.RightButton
            onTapped: (point) => tile.menuAsked(tile.mapToGlobal(point.position))
        }
    }
}
