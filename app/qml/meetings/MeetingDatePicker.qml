pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Templates as T
import Orlind.Base
import Orlind.Design
import Orlind.Controls

// A month of days to pick one from, between `firstDay` and `lastDay`.
T.Popup {
    id: picker
    objectName: "meeting-date-picker"
    property date firstDay
    property date lastDay
    property int year: 2000
    property int month: 0  // 0 to 11
    signal picked(date day)
    parent: T.Overlay.overlay
    modal: true
    x: parent ? (parent.width - width) / 2 : 0
    y: parent ? (parent.height - height) / 2 : 0
    padding: 16
    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset, contentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset, contentHeight + topPadding + bottomPadding)
    function openAt(day: date) {
        picker.year = day.getFullYear()
        picker.month = day.getMonth()
        picker.open()
    }
    function stamp(d: date): int { return d.getFullYear() * 10000 + d.getMonth() * 100 + d.getDate() }
    function step(by: int) {
        const m = picker.month + by
        picker.year += Math.floor(m / 12)
        picker.month = ((m % 12) + 12) % 12
    }
    readonly property date first: new Date(year, month, 1)
    // Monday first: the cells before the 1st.
    readonly property int lead: (first.getDay() + 6) % 7
    readonly property int days: new Date(year, month + 1, 0).getDate()
    background: Rectangle { radius: 16; color: Theme.scheme.surfaceContainerHigh }
    Column {
        spacing: 8
        Row {
            spacing: 8
            IconButton {
                objectName: "meeting-date-previous"
                icon.source: "image://icon/chats/icons/arrow_back?color=" + Theme.scheme.onSurfaceVariant.toString().substring(1)
                enabled: picker.stamp(new Date(picker.year, picker.month, 0)) >= picker.stamp(picker.firstDay)
                onClicked: picker.step(-1)
            }
            Text {
                width: 7 * 40 - 2 * 48 - 16
                anchors.verticalCenter: parent.verticalCenter
                horizontalAlignment: Text.AlignHCenter
                textFormat: Text.PlainText
                text: picker.first.toLocaleDateString(Qt.locale(L10n.localeName), "MMMM yyyy")
                font: Theme.text.titleMedium
                color: Theme.scheme.onSurface
            }
            IconButton {
                objectName: "meeting-date-next"
                icon.source: "image://icon/chats/icons/arrow_forward?color=" + Theme.scheme.onSurfaceVariant.toString().substring(1)
                enabled: picker.stamp(new Date(picker.year, picker.month + 1, 1)) <= picker.stamp(picker.lastDay)
                onClicked: picker.step(1)
            }
        }
        Grid {
            columns: 7
            Repeater {
                model: 42
                delegate: T.AbstractButton {
                    id: cell
                    required property int index
                    readonly property int dayNumber: index - picker.lead + 1
                    readonly property date day: new Date(picker.year, picker.month, dayNumber)
                    readonly property bool inMonth: dayNumber >= 1 && dayNumber <= picker.days
                    objectName: inMonth ? "meeting-day-" + dayNumber : ""
                    width: 40
                    height: 40
                    enabled: inMonth && picker.stamp(day) >= picker.stamp(picker.firstDay)
                             && picker.stamp(day) <= picker.stamp(picker.lastDay)
                    contentItem: Text {
                        textFormat: Text.PlainText
                        text: cell.inMonth ? String(cell.dayNumber) : ""
                        horizontalAlignment: Text.AlignHCenter
                        verticalAlignment: Text.AlignVCenter
                        font: Theme.text.bodyMedium
                        color: Theme.scheme.onSurface
                        opacity: cell.enabled ? 1 : 0.38
                    }
                    background: Rectangle {
                        radius: 20
                        color: cell.hovered && cell.enabled ? Design.alpha(Theme.scheme.primary, 0.12) : "transparent"
                    }
                    onClicked: { picker.close(); picker.picked(cell.day) }
                }
            }
        }
    }
}
