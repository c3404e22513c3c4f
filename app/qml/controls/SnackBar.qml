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

    contentItem: SnackBarContent {
        text: control.text
        actionText: control.actionText
        onActionTriggered: control.actionTriggered()
    }
    background: Rectangle {
        radius: Theme.tokens.snackBarRadius
        color: Theme.scheme.inverseSurface
    }
}
