import QtQuick
import Orlind.Base
import Orlind.Meetings

// The content it holds, with the meeting summary card over it at the bottom centre while
// there is a summary to show.
Item {
    id: summaryLayer
    objectName: "meeting-summary-layer"
    default property alias content: inner.data
    property var view: MeetingsState.meetingAssistants
    // While the app is locked the card does not show: the lock screen is in the content.
    property bool locked: false
    readonly property bool shown: summaryLayer.view !== null && summaryLayer.view.summaryShown && !summaryLayer.locked
    Binding { target: summaryLayer.view; property: "screenLocale"; value: L10n ? L10n.localeName : "en"; when: summaryLayer.view !== null }

    Item {
        id: inner
        anchors.fill: parent
    }
    Loader {
        active: summaryLayer.shown
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 12
        width: Math.min(520, summaryLayer.width - 24)
        sourceComponent: MeetingSummaryCard {}
        onLoaded: item.view = Qt.binding(() => summaryLayer.view)
    }
}
