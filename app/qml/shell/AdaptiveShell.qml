pragma ComponentBehavior: Bound
import QtQuick
import Orlind.Base
import Orlind.Controls

// The five main sections: a navigation rail with split chats from 840 pixels
// of width up, else a bottom tab bar on the tab roots.
Item {
    id: shell
    objectName: "adaptive-shell"
    property string location: "/chats"
    property var pages: []
    property var colors
    property bool simpleMode: false
    // The layout rules (where the shell is wide, which section a location is in), given by
    // the root view.
    required property var rules

    readonly property bool wide: shell.rules.isWide(width)
    readonly property int section: shell.rules.sectionIndex(location)
    readonly property bool tabBarShown: shell.rules.showsTabBar(location)
    onWideChanged: AppWide.router.narrowShell = !wide
    Component.onCompleted: {
        AppWide.router.narrowShell = !wide
        if (narrowShown) narrowMade = true
        shell.expectChatSize()
    }
    // Where a chat opens: beside the list, else in the whole shell. The conversation page
    // made ahead is made at that size.
    readonly property size chatSize: wide ? Qt.size(chatPane.width, chatPane.height) : Qt.size(width, height)
    onChatSizeChanged: shell.expectChatSize()
    function expectChatSize() { ScreenSpares.expectSize(AppWide.router.screenUrl("ChatPage"), shell.chatSize) }

    function labelFor(key) {
        if (!L10n) return ""
        const t = L10n[key]
        return typeof t === "string" ? t : ""
    }
    function goTab(index) {
        const destinations = ["/chats", "/calls", "/contacts", "/profile", "/settings"]
        AppWide.router.go(destinations[index])
    }

    // The shell's own page stack: every page is kept while covered. Made by the
    // slots below (a Loader refuses a component bound to this file).
    Component {
        id: shellPages
        Item {
            Repeater {
                model: shell.pages
                delegate: RoutePage {
                    anchors.fill: parent
                    colors: shell.colors
                    visible: index === shell.pages.count - 1
                    // Split chats show the list in their own pane: the stack's copy of
                    // it stays unmade, or every opened chat would build a second list.
                    active: !(shell.wide && shell.section === 0 && route.key === "/chats")
                }
            }
        }
    }

    // Wide layout
    Row {
        id: wideLayout
        anchors.fill: parent
        visible: shell.wide
        NavRail {
            id: rail
            height: parent.height
            selectedIndex: shell.section
            large: shell.simpleMode
            colors: shell.colors
            onTabTapped: (i) => shell.goTab(i)
        }
        Rectangle { width: 1; height: parent.height; color: shell.colors.outlineVariant }
        Item {
            width: parent.width - rail.width - 1
            height: parent.height
            ComponentSlot {
                anchors.fill: parent
                fill: true
                active: shell.wide && shell.section !== 0
                component: shellPages
            }
            ResizableSplit {
                id: split
                anchors.fill: parent
                visible: shell.wide && shell.section === 0
                colors: shell.colors
                currentWidth: AppWide.chatListWidth.width
                minimum: AppWide.chatListWidth.minimum
                maximum: AppWide.chatListWidth.maximum
                defaultWidth: AppWide.chatListWidth.defaultWidth
                onWidthChosen: (w) => AppWide.chatListWidth.set(w)
                leftPane: PageHost {
                    anchors.fill: parent
                    objectName: "chat-list-pane"
                    page: ({ screen: "ChatListPage", key: "/chats", args: { archive: false } })
                    colors: shell.colors
                }
                rightPane: Item {
                    id: chatPane
                    anchors.fill: parent
                    SelectChatPane {
                        anchors.fill: parent
                        visible: shell.location === "/chats"
                        colors: shell.colors
                        text: shell.labelFor("selectChat")
                    }
                    ComponentSlot {
                        anchors.fill: parent
                        fill: true
                        visible: shell.location !== "/chats"
                        active: shell.wide && shell.section === 0
                        component: shellPages
                    }
                }
            }
        }
    }

    // Narrow layout; its tab bar is made the first time the layout shows at a real width (not
    // while the shell is still unsized) and kept from then on.
    // Read from the width itself: `wide` may not have followed a new width yet.
    readonly property bool narrowShown: width > 0 && !shell.rules.isWide(width)
    property bool narrowMade: false
    onNarrowShownChanged: if (narrowShown) narrowMade = true
    Item {
        anchors.fill: parent
        visible: !shell.wide
        ComponentSlot {
            anchors.top: parent.top
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: tabBar.item && tabBar.item.visible ? tabBar.top : parent.bottom
            fill: true
            active: !shell.wide
            component: shellPages
        }
        ComponentSlot {
            id: tabBar
            anchors.bottom: parent.bottom
            width: parent.width
            height: item ? item.height : 0
            active: shell.narrowMade
            component: Component {
                CompactTabBar {
                    width: tabBar.width
                    visible: shell.tabBarShown
                    selectedIndex: shell.section
                    large: shell.simpleMode
                    colors: shell.colors
                    onTabTapped: (i) => shell.goTab(i)
                }
            }
        }
    }
}
