pragma ComponentBehavior: Bound
import QtQuick
import Orlind.Base
import Orlind.Design
import Orlind.Controls
import Orlind.Chats
import Orlind.Secretary

// Above the chat rows: simple mode's closest people, the saved chat, the secretary and
// the archive row. The page binds what it shows once the list has made it; until then it shows
// nothing, as on the archive page.
Column {
    id: header
    property bool archive: true
    property bool simple: false
    property var rows: null
    // The rows above the list come in after the first rows: while the person has not
    // scrolled, the list stays at its top.
    property bool holdTop: true
    width: ListView.view ? ListView.view.width : 0
    // The rows here belong to the list's one stop of Tab: Up from the list's first chat comes
    // to the last of them, Down from that one goes back to the chats.
    function tiles() {
        const shown = []
        for (const t of [savedTile, secretaryTile, archiveRow]) if (t.visible && t.height > 0) shown.push(t)
        return shown
    }
    function focusLast() {
        const shown = tiles()
        if (shown.length === 0) return false
        shown[shown.length - 1].forceActiveFocus(Qt.TabFocusReason)
        return true
    }
    function step(by) {
        const shown = tiles()
        const at = shown.findIndex(t => t.activeFocus)
        if (at < 0) return false
        if (at + by >= 0 && at + by < shown.length) {
            shown[at + by].forceActiveFocus(Qt.TabFocusReason)
        } else if (by > 0) {
            const view = header.ListView.view
            if (!view || view.count === 0) return false
            view.currentIndex = 0
            view.currentItem.forceActiveFocus(Qt.TabFocusReason)
        }
        return true
    }
    Keys.onUpPressed: (event) => { event.accepted = header.step(-1) }
    Keys.onDownPressed: (event) => { event.accepted = header.step(1) }
    onHeightChanged: if (header.holdTop && ListView.view) toTop.start()
    // Once the list has laid out the new height, from the event loop; heights that
    // change in one turn move the list once.
    Timer {
        id: toTop
        interval: 0
        onTriggered: if (header.ListView.view) header.ListView.view.positionViewAtBeginning()
    }
    // Simple mode's closest people, on the whole list only.
    ClosePeopleTiles {
        x: 8
        width: header.width - 16
        active: header.simple && !header.archive
    }
    SavedMessagesTile {
        id: savedTile
        width: header.width
        visible: !header.archive && implicitHeight > 0
        height: visible ? implicitHeight : 0
        simple: header.simple
    }
    // The secretary belongs to an account: it shows while the saved chat does.
    SecretaryTile {
        id: secretaryTile
        width: header.width
        visible: savedTile.visible
        height: visible ? implicitHeight : 0
        simple: header.simple
    }
    ListTile {
        id: archiveRow
        objectName: "open-archive"
        width: header.width
        visible: !header.archive && header.rows && header.rows.archivedCount > 0
        height: visible ? implicitHeight : 0
        focusPolicy: Qt.ClickFocus
        text: Texts.text(L10n, "archive")
        onClicked: AppWide.router.go("/chats/archive")
        trailing: Component {
            Text {
                textFormat: Text.PlainText
                text: header.rows ? header.rows.archivedCount : ""
                color: Theme.scheme.onSurfaceVariant
            }
        }
    }
}
