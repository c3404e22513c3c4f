pragma ComponentBehavior: Bound
import QtQuick
import Orlind.Base
import Orlind.Design
import Orlind.Controls
import Orlind.Chats
import Orlind.App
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
        width: header.width
        visible: savedTile.visible
        height: visible ? implicitHeight : 0
        simple: header.simple
    }
    ListTile {
        objectName: "open-archive"
        width: header.width
        visible: !header.archive && header.rows && header.rows.archivedCount > 0
        height: visible ? implicitHeight : 0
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
