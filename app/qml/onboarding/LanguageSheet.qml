pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Templates as T
import Orlind.Design

// The modal sheet of the welcome screen's languages: a scrim, a drag handle
// and one row per language with a check mark on the current one. A row
// closes it with its code; the scrim or Escape closes it with nothing.
Item {
    id: sheet
    property var languages: null
    property string current: ""
    property bool opened: false
    signal picked(string code)
    visible: opened
    z: 10

    function open() { opened = true; panel.forceActiveFocus() }
    function close() { opened = false }

    Rectangle {
        anchors.fill: parent
        color: Design.alpha(Theme.scheme.scrim, 0.32)
        MouseArea {
            anchors.fill: parent
            onClicked: sheet.close()
        }
    }
    Rectangle {
        id: panel
        objectName: "welcome-language-sheet"
        width: Math.min(parent.width, 640)
        height: Math.min(parent.height * 0.85, list.implicitHeight + 44)
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        radius: Theme.tokens.sheetRadius
        color: Theme.tokens.sheetBackground
        focus: sheet.opened
        Keys.onEscapePressed: sheet.close()
        MouseArea { anchors.fill: parent }  // taps on the panel stay in it
        Rectangle {
            width: 32; height: 4; radius: 2
            anchors.horizontalCenter: parent.horizontalCenter
            y: 12
            color: Theme.scheme.onSurfaceVariant
            opacity: 0.4
        }
        Flickable {
            anchors.fill: parent
            anchors.topMargin: 28
            contentHeight: list.implicitHeight
            boundsBehavior: Flickable.StopAtBounds
            clip: true
            Column {
                id: list
                width: parent.width
                Repeater {
                    model: sheet.languages
                    delegate: T.Button {
                        id: row
                        required property var model
                        objectName: "welcome-language-" + model.code
                        width: list.width
                        implicitHeight: 48
                        Accessible.name: model.name
                        onClicked: {
                            sheet.close()
                            sheet.picked(model.code)
                        }
                        contentItem: Item {
                            Text {
                                textFormat: Text.PlainText
                                anchors.left: parent.left
                                anchors.leftMargin: 24
                                anchors.verticalCenter: parent.verticalCenter
                                text: row.model.name
                                // each name in its own script, drawn by a face that has it
                                font: Design.scriptFont(Theme.text.bodyLarge, row.model.name)
                                color: Theme.scheme.onSurface
                            }
                            OnboardingIcon {
                                objectName: "welcome-language-check"
                                anchors.horizontalCenter: undefined
                                anchors.right: parent.right
                                anchors.rightMargin: 24
                                anchors.verticalCenter: parent.verticalCenter
                                visible: row.model.code === sheet.current
                                name: "check"
                                size: 20
                            }
                        }
                        background: Rectangle {
                            color: row.pressed ? Design.alpha(Theme.scheme.onSurface, 0.10)
                                 : row.hovered ? Design.alpha(Theme.scheme.onSurface, 0.06) : "transparent"
                        }
                    }
                }
            }
        }
    }
}
