pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Templates as T
import Orlind.Design
import Orlind.Controls
import Orlind.App
import "../../qml/chats/ChatTexts.js" as Texts

// Hours and minutes, 24-hour, picked from two lists.
T.Popup {
    id: picker
    objectName: "meeting-time-picker"
    property int hour: 0
    property int minute: 0
    signal picked(int hour, int minute)
    parent: T.Overlay.overlay
    modal: true
    x: parent ? (parent.width - width) / 2 : 0
    y: parent ? (parent.height - height) / 2 : 0
    padding: 16
    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset, contentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset, contentHeight + topPadding + bottomPadding)
    function openAt(h: int, m: int) {
        picker.hour = h
        picker.minute = m
        picker.open()
        hours.positionViewAtIndex(h, ListView.Center)
        minutes.positionViewAtIndex(m, ListView.Center)
    }
    function two(n: int): string { return (n < 10 ? "0" : "") + n }
    background: Rectangle { radius: 16; color: Theme.scheme.surfaceContainerHigh }
    Column {
        spacing: 12
        Row {
            spacing: 16
            ListView {
                id: hours
                width: 64
                height: 200
                clip: true
                model: 24
                delegate: T.AbstractButton {
                    id: h
                    required property int index
                    objectName: "meeting-hour-" + index
                    width: 64
                    height: 40
                    contentItem: Text {
                        textFormat: Text.PlainText
                        text: picker.two(h.index)
                        horizontalAlignment: Text.AlignHCenter
                        verticalAlignment: Text.AlignVCenter
                        font: Theme.text.titleMedium
                        color: picker.hour === h.index ? Theme.scheme.onPrimary : Theme.scheme.onSurface
                    }
                    background: Rectangle { radius: 8; color: picker.hour === h.index ? Theme.scheme.primary : "transparent" }
                    onClicked: picker.hour = h.index
                }
            }
            ListView {
                id: minutes
                width: 64
                height: 200
                clip: true
                model: 60
                delegate: T.AbstractButton {
                    id: m
                    required property int index
                    objectName: "meeting-minute-" + index
                    width: 64
                    height: 40
                    contentItem: Text {
                        textFormat: Text.PlainText
                        text: picker.two(m.index)
                        horizontalAlignment: Text.AlignHCenter
                        verticalAlignment: Text.AlignVCenter
                        font: Theme.text.titleMedium
                        color: picker.minute === m.index ? Theme.scheme.onPrimary : Theme.scheme.onSurface
                    }
                    background: Rectangle { radius: 8; color: picker.minute === m.index ? Theme.scheme.primary : "transparent" }
                    onClicked: picker.minute = m.index
                }
            }
        }
        FilledButton {
            objectName: "meeting-time-ok"
            width: 2 * 64 + 16
            text: Texts.text(L10n, "ok")
            onClicked: { picker.close(); picker.picked(picker.hour, picker.minute) }
        }
    }
}
