import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T
import Orlind.Base
import Orlind.Design
import Orlind.Controls
import Orlind.Meetings

// A meeting reminder over every screen where the desktop shows no notifications: it stays
// until the person opens its chat or closes it. It stands below the pages' top bars, so the
// way back, the page's title and its buttons stay in reach while it shows.
T.Popup {
    id: bar
    parent: T.Overlay.overlay
    x: 12
    y: Theme.tokens.appBarHeight + 8
    width: parent ? Math.min(520, parent.width - 24) : 320
    padding: 12
    implicitHeight: column.implicitHeight + topPadding + bottomPadding
    closePolicy: T.Popup.NoAutoClose
    visible: reminder.showing
    function t(key) { return Texts.text(L10n, key) }

    MeetingReminderBannerModel { id: reminder }

    background: Rectangle {
        radius: 16
        color: Theme.scheme.inverseSurface
    }
    // The key on the banner's own item, which the window's items can be searched for.
    ColumnLayout {
        id: column
        objectName: "meeting-reminder-banner"
        width: parent ? parent.width : 0
        spacing: 4
        Accessible.role: Accessible.AlertMessage
        Accessible.name: reminder.title + ": " + reminder.body
        Text {
            objectName: "meeting-reminder-title"
            Layout.fillWidth: true
            textFormat: Text.PlainText
            text: reminder.title
            font.pixelSize: Theme.text.titleSmall.pixelSize
            font.weight: Font.DemiBold
            color: Theme.scheme.onInverseSurface
            elide: Text.ElideRight
        }
        Text {
            objectName: "meeting-reminder-body"
            Layout.fillWidth: true
            textFormat: Text.PlainText
            text: reminder.body
            font: Theme.text.bodyMedium
            color: Theme.scheme.onInverseSurface
            wrapMode: Text.Wrap
        }
        RowLayout {
            Layout.alignment: Qt.AlignRight
            spacing: 4
            TextButton {
                id: closeButton
                objectName: "meeting-reminder-close"
                text: bar.t("meetingClose")
                contentItem: Text {
                    textFormat: Text.PlainText
                    text: closeButton.text
                    font: closeButton.font
                    color: Theme.scheme.inversePrimary
                    verticalAlignment: Text.AlignVCenter
                }
                onClicked: reminder.dismiss()
            }
            TextButton {
                id: openButton
                objectName: "meeting-reminder-open"
                text: bar.t("meetingReminderOpen")
                contentItem: Text {
                    textFormat: Text.PlainText
                    text: openButton.text
                    font: openButton.font
                    color: Theme.scheme.inversePrimary
                    verticalAlignment: Text.AlignVCenter
                }
                onClicked: reminder.open()
            }
        }
    }
}
