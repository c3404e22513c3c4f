import QtQuick
import Orlind.Design
import Orlind.Controls

// Every shared control on one page, in the current theme.
Rectangle {
    id: page
    width: 900
    height: 1000
    color: Theme.tokens.scaffoldBackground

    function openOverlays() {
        dialog.open(); menu.popup(menuButton, 0, menuButton.height); snack.open(); tip.open()
    }

    AppBar {
        id: bar
        objectName: "gallery-app-bar"
        width: parent.width
        title: "Gallery"
        leading: OrlindWordmark { height: 40 }
    }

    Column {
        id: left
        x: 16; y: bar.height + 16
        width: 420
        spacing: 12

        Row {
            spacing: 8
            FilledButton { objectName: "filled-button"; text: "Send" }
            FilledButton { objectName: "short-button"; text: "I" }
            FilledButton { tonal: true; text: "Tonal" }
            OutlinedButton { objectName: "outlined-button"; text: "Outlined" }
        }
        Row {
            spacing: 8
            TextButton { objectName: "text-button"; text: "Text button" }
            FilledButton { text: "Disabled"; enabled: false }
            IconButton { objectName: "icon-button" }
        }
        AppTextField { objectName: "text-field"; width: 400; placeholderText: "Display name" }
        AppTextField { width: 400; placeholderText: "Filled"; text: "Ada Lovelace" }
        ListTile {
            objectName: "list-tile"
            width: 400
            text: "Ada Lovelace"
            subtitle: "Last seen recently"
            leading: Component { GradientAvatar { name: "Ada Lovelace"; radius: 20; online: true } }
            trailing: Component { Badge { text: "3" } }
        }
        ListTile {
            width: 400
            selected: true
            text: "Selected tile"
            leading: Component { GradientAvatar { name: "Blue River Team"; radius: 20; icon: "group" } }
        }
        Row {
            spacing: 16
            AppSwitch { objectName: "switch-on"; checked: true }
            AppSwitch { checked: false }
            Badge { objectName: "badge"; text: "12" }
            Badge { objectName: "badge-dot" }
        }
        Card {
            objectName: "card"
            width: 420
            Text {
                text: "A card in the low surface colour"
                font: Theme.text.bodyLarge
                color: Theme.scheme.onSurface
            }
        }
        Divider { width: 400 }
        Row {
            spacing: 10
            Repeater {
                model: ["Ada Lovelace", "", "   ", "42 Street", "محمد علي", "😀 Smile", "élan", "!!!"]
                GradientAvatar { name: modelData; radius: 22; online: index === 0 }
            }
        }
        Row {
            spacing: 12
            GradientPortrait { name: "Grace Hopper"; width: 96; height: 96 }
            BigInitials { name: "Alan Turing"; width: 120; height: 96 }
            SquareIconAvatar { halfSide: 24 }
        }
    }

    Rectangle {
        id: chat
        x: 460; y: bar.height + 16
        width: 420; height: 520
        radius: 16
        color: Theme.scheme.surfaceContainer

        Column {
            x: 12; y: 12
            width: parent.width - 24
            spacing: 10
            ServiceChip { objectName: "service-chip"; anchors.horizontalCenter: parent.horizontalCenter; maxWidth: parent.width; text: "Today" }
            Rectangle {
                id: incoming
                objectName: "incoming-bubble"
                width: flow.width + 24; height: flow.height + 16
                radius: 16
                color: Theme.chat.incomingBubble
                border.width: Theme.chat.bubbleBorderWidth
                border.color: Theme.chat.bubbleBorderColor
                MetaFlow {
                    id: flow
                    objectName: "incoming-flow"
                    x: 12; y: 8
                    maxWidth: 300
                    LinkText {
                        message: "Hi @Red Team, notes are at www.example.org/notes (see section 2)."
                        mentions: ["Red Team"]
                    }
                    Text { text: "12:41"; font: Theme.text.labelSmall; color: Theme.scheme.onSurfaceVariant }
                }
            }
            Rectangle {
                objectName: "outgoing-bubble"
                anchors.right: parent.right
                width: flow2.width + 24; height: flow2.height + 16
                radius: 16
                gradient: Gradient {
                    GradientStop { position: 0; color: Theme.chat.outgoingTop }
                    GradientStop { position: 1; color: Theme.chat.outgoingBottom }
                }
                MetaFlow {
                    id: flow2
                    x: 12; y: 8
                    maxWidth: 300
                    LinkText {
                        message: "Ok"
                        color: Theme.chat.onOutgoing
                        linkColor: Theme.chat.outgoingLink
                    }
                    Text { text: "12:42 ✓✓"; font: Theme.text.labelSmall; color: Theme.chat.outgoingRead }
                }
            }
            HoverReactButton {
                tooltip: "React"
                Rectangle {
                    width: 180; height: 36; radius: 16
                    color: Theme.chat.incomingBubble
                    Text { anchors.centerIn: parent; text: "Hover me"; font: Theme.tokens.messageText; color: Theme.chat.onIncoming }
                }
            }
            Row {
                spacing: 6
                Repeater {
                    model: ["Alice", "Bob", "Team", "A"]
                    Text { text: modelData; font: Theme.text.titleSmall; color: Theme.senderColor(modelData, Theme.dark) }
                }
            }
            Row {
                spacing: 8
                Repeater {
                    model: [Theme.chat.success, Theme.chat.warning, Theme.chat.danger, Theme.chat.callAccept, Theme.chat.callDecline]
                    Rectangle { width: 28; height: 28; radius: 14; color: modelData }
                }
            }
            Row {
                spacing: 4
                Rectangle {
                    width: 130; height: 40; radius: 20; color: Theme.tokens.segmentSelected
                    SegmentLabel { objectName: "segment-label"; anchors.fill: parent; label: "Dark mode on" }
                }
                Rectangle {
                    width: 130; height: 40; radius: 20; color: "transparent"; border.width: 1; border.color: Theme.scheme.outlineVariant
                    SegmentLabel { anchors.fill: parent; label: "System" }
                }
            }
            WholeWords { objectName: "whole-words"; maxWidth: 80; text: "Extraordinarily"; style: Theme.text.titleMedium; color: Theme.scheme.onSurface }
        }
    }

    FilledButton { id: menuButton; x: 460; y: 620; text: "Menu" }
    FloatingActionButton { objectName: "fab"; x: 580; y: 620; text: "New chat" }
    SegmentedButton { x: 460; y: 700; width: 420; labels: ["Light", "Dark", "System"]; currentIndex: 1 }
    NavigationRail {
        x: 460; y: 770; height: 210
        items: [{label: "Chats", key: "rail-chats"}, {label: "Calls"}, {label: "Settings"}]
    }
    NavigationBar {
        objectName: "nav-bar"
        x: 560; y: 1000 - height; width: 340
        items: [{label: "Chats"}, {label: "Calls"}, {label: "Settings"}]
    }

    AppDialog {
        id: dialog
        objectName: "dialog"
        title: "Delete chat?"
        Text { text: "Messages are removed from this device."; font: Theme.text.bodyMedium; color: Theme.scheme.onSurfaceVariant }
        footer: Row {
            layoutDirection: Qt.RightToLeft
            padding: 16
            spacing: 8
            FilledButton { text: "Delete" }
            TextButton { text: "Cancel" }
        }
    }
    PopupMenu {
        id: menu
        objectName: "menu"
        MenuEntry { text: "Reply" }
        MenuEntry { text: "Forward" }
        MenuEntry { text: "Delete" }
    }
    SnackBar { id: snack; objectName: "snack-bar"; text: "Message copied"; actionText: "Undo" }
    AppToolTip { id: tip; parent: menuButton; text: "Tooltip"; delay: 0 }
    BottomSheet { id: sheet; objectName: "sheet"; height: 200 }
}
