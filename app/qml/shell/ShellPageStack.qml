pragma ComponentBehavior: Bound
import QtQuick

// The shell's own page stack: every page is kept while covered.
Item {
    id: stack
    property bool skipChatList: false
    property var pages: []
    property var colors
    Repeater {
        model: stack.pages
        delegate: PageHost {
            required property var model
            required property int index
            anchors.fill: parent
            page: model
            colors: stack.colors
            visible: index === stack.pages.count - 1
        }
    }
}
