import QtQuick
import QtQuick.Templates as T
import Orlind.Design

// Floating message at the bottom of the window with an optional action.
T.Popup {
    id: control
    property string text: ""
    property string actionText: ""
    signal actionTriggered()
    parent: T.Overlay.overlay
    x: Theme.tokens.snackBarInsetLeft
    y: parent ? parent.height - height - Theme.tokens.snackBarInsetBottom : 0
    width: parent ? parent.width - Theme.tokens.snackBarInsetLeft - Theme.tokens.snackBarInsetRight : 300
    topMargin: Theme.tokens.snackBarInsetTop
    padding: 14
    leftPadding: 16
    closePolicy: T.Popup.NoAutoClose
    implicitHeight: Math.max(48, implicitContentHeight + topPadding + bottomPadding)

    contentItem: bar
    // The message and its action, made with the snack bar: the message leaves the action room.
    readonly property Row bar: Row {
        spacing: 8
        // Announced when it comes: the message is the alert's name.
        Accessible.role: Accessible.AlertMessage
        Accessible.name: control.text
        Text {
            textFormat: Text.PlainText
            objectName: "snack-bar-text"
            width: parent.width - (action.visible ? action.width + parent.spacing : 0)
            anchors.verticalCenter: parent.verticalCenter
            text: control.text
            font: Theme.text.bodyMedium
            color: Theme.scheme.onInverseSurface
            wrapMode: Text.Wrap
        }
        TextButton {
            id: action
            objectName: "snack-bar-action"
            visible: control.actionText.length > 0
            text: control.actionText
            anchors.verticalCenter: parent.verticalCenter
            contentItem: Text {
                textFormat: Text.PlainText
                text: action.text
                font: action.font
                color: Theme.scheme.inversePrimary
                verticalAlignment: Text.AlignVCenter
            }
            onClicked: control.actionTriggered()
        }
    }
    background: Rectangle {
        radius: Theme.tokens.snackBarRadius
        color: Theme.scheme.inverseSurface
    }
}
