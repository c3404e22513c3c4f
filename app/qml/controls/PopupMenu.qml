import QtQuick
import QtQuick.Templates as T
import Orlind.Design

T.Menu {
    id: control
    // As wide as its widest entry: the entries take the menu's width, so the list's own
    // width cannot tell how wide they want to be.
    readonly property real widestEntry: {
        let widest = 0
        for (let i = 0; i < control.count; ++i) {
            const entry = control.itemAt(i)
            if (entry) widest = Math.max(widest, entry.implicitWidth)
        }
        return widest
    }
    implicitWidth: Math.max(112, contentWidth, widestEntry) + leftPadding + rightPadding
    implicitHeight: contentHeight + topPadding + bottomPadding
    topPadding: 8
    bottomPadding: 8
    // Kept inside the window; a list longer than that scrolls, by the wheel too.
    margins: 8
    delegate: MenuEntry {}
    contentItem: ListView {
        implicitHeight: contentHeight
        implicitWidth: contentItem.childrenRect.width
        model: control.contentModel
        interactive: contentHeight > height
        clip: true
        currentIndex: control.currentIndex
    }
    background: Rectangle {
        implicitWidth: 112
        radius: Theme.tokens.popupMenuRadius
        color: Theme.tokens.popupMenuColor
        border.width: 1
        border.color: Design.alpha(Theme.scheme.outlineVariant, 0.6)
    }
}
