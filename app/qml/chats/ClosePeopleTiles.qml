pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Templates as T
import Orlind.Base
import Orlind.Design
import Orlind.Controls
import Orlind.Chats

// Simple mode's big tiles for the people the person talks to most: a tap
// opens the chat, a long press offers the chat and its pin. Takes no room when
// there is nobody to show.
Item {
    id: strip
    objectName: "close-people"
    readonly property var people: source.people
    readonly property int perRow: source.perRow(width)
    readonly property real tileWidth: (width - (perRow - 1) * 8) / perRow
    readonly property bool rtl: LayoutMirroring.enabled
    property bool active: true
    visible: active && people.count > 0
    implicitHeight: visible ? flow.implicitHeight + 16 : 0

    ClosePeopleModel { id: source; active: strip.active }
    ChatActions { id: actions; onSnack: (key) => snack.show(Texts.text(L10n, key)) }

    function title(p) { return PhoneFormat.bidi(Texts.displayName(L10n, p.name, p.phone ? PhoneFormat.format(p.phone) : ""), rtl) }

    Flow {
        id: flow
        y: 8
        width: parent.width
        spacing: 8
        Repeater {
            model: strip.people
            delegate: T.AbstractButton {
                id: tile
                required property var model
                readonly property string chatId: model.chatId
                readonly property string name: strip.title(model)
                objectName: "close-" + chatId
                width: strip.tileWidth
                implicitHeight: column.implicitHeight + 24
                Accessible.role: Accessible.Button
                Accessible.name: model.unread > 0 && L10n ? name + ", " + L10n.live.format("unreadCount", [model.unread]) : name
                Accessible.description: Texts.text(L10n, "closePeopleHintDesktop")
                onClicked: AppWide.router.go(ChatTexts.chatLocation(chatId))
                onPressAndHold: sheet.ask({ chatId: model.chatId, pinned: model.pinned }, name)
                background: Rectangle {
                    radius: 16
                    color: tile.pressed ? Theme.scheme.surfaceContainerHighest : Theme.scheme.surfaceContainerHigh
                }
                // Made here, not deferred: the ids inside it are read from outside it.
                contentItem: tileContent
                Item {
                    id: tileContent
                    Column {
                        id: column
                        y: 12
                        width: parent.width
                        spacing: 6
                        GradientAvatar {
                            anchors.horizontalCenter: parent.horizontalCenter
                            radius: 36
                            name: tile.name
                            icon: "person"
                            Rectangle {
                                objectName: "close-badge-" + tile.chatId
                                visible: tile.model.unread > 0
                                anchors.right: parent.right
                                anchors.top: parent.top
                                anchors.margins: -4
                                height: 22
                                width: Math.max(22, badgeText.implicitWidth + 10)
                                radius: 11
                                color: tile.model.muted ? Theme.scheme.outline : Theme.scheme.primary
                                Text {
                                    id: badgeText
                                    textFormat: Text.PlainText
                                    anchors.centerIn: parent
                                    text: tile.model.badge
                                    font: Theme.tokens.badgeLabel
                                    color: Theme.scheme.onPrimary
                                }
                            }
                        }
                        Row {
                            anchors.horizontalCenter: parent.horizontalCenter
                            spacing: 4
                            width: Math.min(implicitWidth, column.width - 12)
                            TintedIcon {
                                objectName: "close-pinned-" + tile.chatId
                                visible: tile.model.pinned
                                anchors.verticalCenter: parent.verticalCenter
                                size: 16
                                name: "push_pin"
                                tint: Theme.scheme.onSurfaceVariant
                            }
                            WholeWords {
                                maxWidth: column.width - 12 - (tile.model.pinned ? 20 : 0)
                                text: tile.name
                                style: Theme.text.titleMedium
                                color: Theme.scheme.onSurface
                                horizontalAlignment: Text.AlignHCenter
                                maximumLineCount: 2
                                elide: Text.ElideRight
                                wrapMode: Text.WordWrap
                            }
                        }
                    }
                }
            }
        }
    }

    BottomSheet {
        id: sheet
        objectName: "close-action-sheet"
        parent: T.Overlay.overlay
        property var person: ({})
        property string name: ""
        function ask(p, n) { person = p; name = n; open() }
        enter: Transition { NumberAnimation { property: "position"; to: 1; duration: 150 } }
        exit: Transition { NumberAnimation { property: "position"; to: 0; duration: 150 } }
        function choose(action) {
            const id = person.chatId
            close()
            if (action === "open") AppWide.router.go(ChatTexts.chatLocation(id))
            else if (action === "pin" || action === "unpin") actions.togglePin(id)
        }
        // The sheet's one child: it sizes the sheet (an id inside a deferred contentItem
        // would make it immediate).
        Column {
            width: sheet.availableWidth
            Text {
                textFormat: Text.PlainText
                width: sheet.availableWidth
                text: sheet.name
                font: Theme.text.titleLarge
                color: Theme.scheme.onSurface
                elide: Text.ElideRight
                bottomPadding: 8
            }
            Repeater {
                model: sheet.visible ? [
                    { id: "open", icon: "chat_bubble", label: "closePeopleOpenChat" },
                    sheet.person.pinned ? { id: "unpin", icon: "push_pin_outlined", label: "unpin" }
                                        : { id: "pin", icon: "push_pin", label: "pin" }
                ] : []
                delegate: ListTile {
                    id: actionTile
                    required property var modelData
                    objectName: "close-action-" + modelData.id
                    width: sheet.availableWidth
                    height: Math.max(64, implicitHeight)
                    font: Theme.text.titleLarge
                    text: Texts.text(L10n, modelData.label)
                    readonly property string iconName: modelData.icon
                    leading: Component {
                        TintedIcon { size: 30; name: actionTile.iconName; tint: Theme.scheme.onSurfaceVariant }
                    }
                    onClicked: sheet.choose(modelData.id)
                }
            }
        }
    }

    SnackBar {
        id: snack
        function show(t) { text = t; open() }
        Timer { running: snack.visible; interval: 3000; onTriggered: snack.close() }
    }
}
