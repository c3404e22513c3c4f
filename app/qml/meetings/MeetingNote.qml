import QtQuick
import QtQuick.Layouts
import Orlind.Design
import Orlind.Controls

// A note of the meeting strip on one line: its icon, its text and, when given, a text button.
Rectangle {
    id: note
    property string iconName
    property string text
    property color ink: Theme.scheme.onSurfaceVariant
    property string buttonText: ""
    property string buttonKey: ""
    signal buttonClicked()
    radius: 12
    color: Theme.scheme.surfaceContainerHigh
    implicitHeight: Math.max(44, row.implicitHeight + 16)
    Accessible.role: Accessible.StaticText
    Accessible.name: note.text

    RowLayout {
        id: row
        anchors.fill: parent
        anchors.leftMargin: 12
        anchors.rightMargin: 4
        spacing: 10
        Image {
            Layout.alignment: Qt.AlignVCenter
            width: 20; height: 20
            sourceSize.width: 20; sourceSize.height: 20
            source: "image://icon/" + note.iconName + "?color=" + note.ink.toString().substring(1)
        }
        Text {
            objectName: note.objectName + "-text"
            Layout.fillWidth: true
            Layout.topMargin: 8
            Layout.bottomMargin: 8
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            text: note.text
            font: Theme.text.bodyMedium
            color: note.ink
        }
        TextButton {
            objectName: note.buttonKey
            visible: note.buttonText.length > 0
            text: note.buttonText
            onClicked: note.buttonClicked()
        }
    }
}
