import QtQuick
import QtQuick.Layouts
import Orlind.Base
import Orlind.Design
import Orlind.Devices
import Orlind.Controls

// Above the chat list on every device while a history transfer is known: its progress,
// in the error colours once it failed. It takes no space without one.
Rectangle {
    id: banner
    objectName: "history-banner"
    readonly property bool failed: historyState.failed
    readonly property color fg: failed ? Theme.scheme.onErrorContainer : Theme.scheme.onSecondaryContainer
    visible: historyState.present
    implicitHeight: visible ? row.implicitHeight + 12 + 8 : 0
    // The colour the banner moves to.
    readonly property color surface: failed ? Theme.scheme.errorContainer : Theme.scheme.secondaryContainer
    color: surface
    Behavior on color { ColorAnimation { duration: 200 } }

    HistoryTransferController { id: historyState; l10n: L10n }

    RowLayout {
        id: row
        x: 16
        y: 12
        width: banner.width - 32
        spacing: 12
        TintedIcon {
            Layout.alignment: Qt.AlignTop
            name: banner.failed ? "error_outline" : "history"
            tint: banner.fg
        }
        HistoryProgress {
            Layout.fillWidth: true
            transfer: historyState
            textColor: banner.fg
            barColor: banner.fg
        }
    }
}
