pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls as B
import QtQuick.Templates as T
import Orlind.Base
import Orlind.Design
import Orlind.Controls
import Orlind.Chats

// Sends a location into the chat: the current position once, or a live
// location for 20 minutes, 1 hour or 4 hours. It looks for the position as it
// opens and closes itself after a send.
BottomSheet {
    id: sheet
    objectName: "location-sheet"
    property LocationFlow flow
    property bool simple: false
    parent: T.Overlay.overlay
    enter: Transition { NumberAnimation { property: "position"; to: 1; duration: 150 } }
    exit: Transition { NumberAnimation { property: "position"; to: 0; duration: 150 } }

    function show() {
        sheetState.reset()
        open()
        sheetState.find()
    }

    LocationSheetState {
        id: sheetState
        flow: sheet.flow
        l10n: L10n
        onCloseAsked: sheet.close()
    }

    Column {
        width: sheet.availableWidth
        spacing: 0

        // Finding the position.
        Column {
            objectName: "location-finding"
            visible: sheetState.phase === "finding"
            width: parent.width
            topPadding: 16
            bottomPadding: 16
            spacing: 16
            B.BusyIndicator {
                anchors.horizontalCenter: parent.horizontalCenter
                width: 24
                height: 24
                running: parent.visible
            }
            Text {
                textFormat: Text.PlainText
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                text: Texts.text(L10n, "locationFinding")
                font: Theme.text.bodyLarge
                color: Theme.scheme.onSurface
            }
        }

        // No position: why, and the way to the settings.
        Column {
            visible: sheetState.phase === "unavailable"
            width: parent.width
            topPadding: 8
            bottomPadding: 8
            spacing: 16
            Text {
                objectName: "location-unavailable"
                textFormat: Text.PlainText
                width: parent.width
                wrapMode: Text.WordWrap
                text: Texts.text(L10n, sheetState.unavailableKey)
                font: Theme.text.bodyLarge
                color: Theme.scheme.onSurface
            }
            FilledButton {
                objectName: "location-settings"
                text: Texts.text(L10n, "locationOpenSettings")
                onClicked: sheetState.openSettings()
            }
        }

        // The live durations.
        Column {
            visible: sheetState.phase === "live"
            width: parent.width
            Text {
                textFormat: Text.PlainText
                width: parent.width
                bottomPadding: 8
                text: Texts.text(L10n, "locationShareLive")
                font: Theme.text.titleMedium
                color: Theme.scheme.onSurface
            }
            Repeater {
                model: [{ minutes: 20, label: "locationFor20m" }, { minutes: 60, label: "locationFor1h" },
                        { minutes: 240, label: "locationFor4h" }]
                delegate: LocationSheetRow {
                    id: liveRow
                    required property var modelData
                    objectName: "location-live-" + liveRow.modelData.minutes
                    simple: sheet.simple
                    iconName: "timer"
                    title: Texts.text(L10n, liveRow.modelData.label)
                    enabled: !sheetState.sending
                    onClicked: sheetState.sendLive(liveRow.modelData.minutes)
                }
            }
        }

        // The main choice.
        Column {
            visible: sheetState.phase === "main"
            width: parent.width
            LocationSheetRow {
                objectName: "location-send-current"
                simple: sheet.simple
                iconName: "my_location"
                title: Texts.text(L10n, "locationSendCurrent")
                subtitle: sheetState.accuracy >= 0 ? L10n.live.format("locationAccuracy", [sheetState.accuracy]) : ""
                enabled: !sheetState.sending
                onClicked: sheetState.sendPoint()
            }
            LocationSheetRow {
                objectName: "location-share-live"
                simple: sheet.simple
                iconName: "share_location"
                title: Texts.text(L10n, "locationShareLive")
                subtitle: Texts.text(L10n, "locationShareLiveHint")
                enabled: !sheetState.sending
                onClicked: sheetState.showLive()
            }
        }
    }
}
