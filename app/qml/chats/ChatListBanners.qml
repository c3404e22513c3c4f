pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Templates as T
import Orlind.Base
import Orlind.Design
import Orlind.Controls
import Orlind.Chats
import Orlind.Update
import Orlind.Devices

// The banners above the chat list; each takes space only while it is due.
Column {
    id: banners
    objectName: "chat-list-banners"
    property alias controller: state

    ChatBannersController { id: state }

    component Strip: Rectangle {
        id: strip
        property bool warn: true
        property string icon: ""
        property string text: ""
        default property alias buttons: row.data
        readonly property color fg: warn ? Theme.scheme.onErrorContainer : Theme.scheme.onSecondaryContainer
        width: banners.width
        height: visible ? Math.max(48, body.implicitHeight + 16) : 0
        color: warn ? Theme.scheme.errorContainer : Theme.scheme.secondaryContainer
        TintedIcon {
            id: glyph
            name: strip.icon
            tint: strip.fg
            anchors.left: parent.left
            anchors.leftMargin: 16
            anchors.verticalCenter: parent.verticalCenter
        }
        Text {
            id: body
            textFormat: Text.PlainText
            anchors.left: glyph.right
            anchors.leftMargin: 12
            anchors.right: row.left
            anchors.rightMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            text: strip.text
            wrapMode: Text.WordWrap
            font: Theme.text.bodyMedium
            color: strip.fg
        }
        Row {
            id: row
            anchors.right: parent.right
            anchors.rightMargin: 8
            anchors.verticalCenter: parent.verticalCenter
        }
    }

    Strip {
        objectName: "offline-banner"
        visible: state.offlineShown
        icon: "cloud_off"
        text: Texts.text(L10n, "offlineBanner")
    }

    Strip {
        objectName: "clock-off-banner"
        visible: state.clockOffDays > 0
        icon: "clock"
        text: visible && L10n ? L10n.live.format("clockOffBanner", [state.clockOffDays]) : ""
    }

    HistoryBanner { width: banners.width }

    UpdateBanner {
        x: 8
        width: banners.width - 16
    }

    Strip {
        objectName: "system-update-banner"
        visible: state.systemUpdateKind !== 0
        warn: false
        icon: "security_update_warning"
        text: Texts.text(L10n, state.systemUpdateKind === 1 ? "systemUpdateBanner" : "systemUpdateBannerIos")
        IconButton {
            id: laterButton
            objectName: "system-update-later"
            icon.source: "image://icon/chats/icons/close?color=" + Theme.scheme.onSecondaryContainer.toString().substring(1)
            onClicked: state.systemUpdateLater()
            AppToolTip { visible: laterButton.hovered; text: Texts.text(L10n, "systemUpdateLater") }
        }
    }

    Item {
        objectName: "backup-orphan-banner"
        visible: state.orphanShown
        width: banners.width
        height: visible ? card.implicitHeight + 40 : 0
        Rectangle {
            anchors.fill: parent
            anchors.margins: 8
            radius: Theme.tokens.cardRadius
            color: Theme.scheme.secondaryContainer
        }
        Column {
            id: card
            x: 24
            y: 20
            width: parent.width - 48
            spacing: 8
            Row {
                width: parent.width
                spacing: 12
                TintedIcon { name: "history"; tint: Theme.scheme.onSecondaryContainer }
                Text {
                    textFormat: Text.PlainText
                    width: parent.width - 36
                    text: L10n ? L10n.live.format("backupOrphanBanner", [state.orphanDate]) : ""
                    wrapMode: Text.WordWrap
                    font: Theme.text.bodyMedium
                    color: Theme.scheme.onSecondaryContainer
                }
            }
            Row {
                anchors.right: parent.right
                TextButton {
                    objectName: "backup-orphan-hide"
                    text: Texts.text(L10n, "historyDismiss")
                    onClicked: state.orphanHide()
                }
                TextButton {
                    objectName: "backup-orphan-restore"
                    text: Texts.text(L10n, "backupOrphanRestore")
                    onClicked: { state.orphanRestoreStart(); restoreSheet.open() }
                }
            }
        }
    }

    // The restore: the code another device of the account shows, scanned in a tall sheet.
    BottomSheet {
        id: restoreSheet
        objectName: "backup-orphan-sheet"
        parent: T.Overlay.overlay
        modal: true
        height: parent ? parent.height * 0.9 : 600
        enter: Transition { NumberAnimation { property: "position"; to: 1; duration: 150 } }
        exit: Transition { NumberAnimation { property: "position"; to: 0; duration: 150 } }
        BackupHandoffScan {
            width: restoreSheet.availableWidth
            scan: state.orphanScan as BackupHandoffScanState
        }
    }

    Connections {
        target: state
        function onOrphanRestoreDone(restored) {
            restoreSheet.close()
            if (restored) restoredSnack.open()
        }
    }

    SnackBar {
        id: restoredSnack
        objectName: "backup-orphan-restored"
        text: Texts.text(L10n, "backupOrphanRestored")
        Timer { running: restoredSnack.visible; interval: 3000; onTriggered: restoredSnack.close() }
    }
}
