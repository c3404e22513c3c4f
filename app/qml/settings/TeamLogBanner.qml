pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Templates as T
import Orlind.Base
import Orlind.Design
import Orlind.Controls
import Orlind.Settings

// The strip in the team chat where the person may attach the technical log to their next
// message, with what it holds and a look at the log itself before anything is sent. Shown
// only in the team chat, only when it was opened with the log offered, and only until the
// person's first message of the visit.
Rectangle {
    id: banner
    objectName: "team-log-banner"
    property string chatId: ""
    // The chat was opened from the settings' team row.
    property bool offered: false
    property bool simple: false
    // A page keeps the arguments it was opened with: going to this chat again with the log
    // offered (the settings' team row while the chat is open) offers it here too.
    property bool offeredAgain: false
    // The person wrote here during this visit: the banner has done its work.
    property bool done: false
    readonly property bool shown: (offered || offeredAgain) && !done && team.available && team.isTeamChat(chatId)
    function t(key) { return Texts.text(L10n, key) }
    visible: shown
    implicitHeight: shown ? Math.max(row.implicitHeight + 16, 56) : 0
    color: Theme.scheme.surfaceContainerLow
    Behavior on color { ColorAnimation { duration: 200 } }

    TeamFeedbackController {
        id: team
        onTeamMessageShown: (id) => { if (id === banner.chatId) banner.done = true }
    }
    Connections {
        target: AppWide.router
        function onLocationChanged() {
            // Offered anew from the settings: the banner comes back even after a message.
            if (team.offersLog(AppWide.router.location, banner.chatId)) {
                banner.offeredAgain = true
                banner.done = false
            }
        }
    }

    Row {
        id: row
        x: 16
        y: 8
        width: banner.width - 32
        spacing: 12
        Column {
            width: row.width - toggle.width - row.spacing
            anchors.verticalCenter: parent.verticalCenter
            spacing: 2
            Text {
                width: parent.width
                textFormat: Text.PlainText
                wrapMode: Text.WordWrap
                font.family: Theme.text.bodyMedium.family
                font.pixelSize: Theme.text.bodyMedium.pixelSize
                font.weight: 600
                color: Theme.scheme.onSurface
                text: banner.t("teamLogAttach")
            }
            Text {
                width: parent.width
                textFormat: Text.PlainText
                wrapMode: Text.WordWrap
                font: Theme.text.bodySmall
                color: Theme.scheme.onSurfaceVariant
                text: banner.t("teamLogContains")
            }
            TextButton {
                objectName: "team-log-show"
                leftPadding: 0
                rightPadding: 0
                implicitHeight: banner.simple ? 48 : 32
                text: banner.t("teamLogShow")
                onClicked: preview.show()
            }
        }
        AppSwitch {
            id: toggle
            objectName: "team-log-switch"
            anchors.verticalCenter: parent.verticalCenter
            checked: team.logOptIn
            Accessible.name: banner.t("teamLogAttach")
            onToggled: { const v = checked; checked = Qt.binding(() => team.logOptIn); team.logOptIn = v }
        }
    }

    // What would be sent, as plain text the person can select and copy.
    AppDialog {
        id: preview
        objectName: "team-log-dialog"
        property string log: ""
        function show() { log = team.techLog(); open() }
        parent: T.Overlay.overlay
        x: parent ? (parent.width - width) / 2 : 0
        y: parent ? (parent.height - height) / 2 : 0
        width: Math.min((parent ? parent.width : 560) - 32, 560)
        title: banner.t("teamLogTitle")
        closePolicy: T.Popup.CloseOnEscape | T.Popup.CloseOnPressOutside
        contentItem: logArea
        // Made with the dialog, so that the scrolling area can name its text.
        readonly property Flickable logArea: Flickable {
            objectName: "team-log-preview"
            implicitHeight: Math.min(logText.implicitHeight, (preview.parent ? preview.parent.height : 600) * 0.5)
            contentHeight: logText.implicitHeight
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            TextEdit {
                id: logText
                objectName: "team-log-text"
                width: preview.availableWidth
                readOnly: true
                selectByMouse: true
                textFormat: TextEdit.PlainText
                wrapMode: TextEdit.Wrap
                font.family: "monospace"
                font.pixelSize: 12
                color: Theme.scheme.onSurface
                selectionColor: Theme.scheme.primary
                selectedTextColor: Theme.scheme.onPrimary
                text: preview.log
            }
        }
        footer: Row {
            layoutDirection: Qt.RightToLeft
            padding: 16
            TextButton {
                objectName: "team-log-close"
                text: banner.t("teamLogClose")
                onClicked: preview.close()
            }
        }
    }
}
