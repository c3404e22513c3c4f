import QtQuick
import Orlind.Base
import Orlind.Design
import Orlind.Controls
import Orlind.Chats
import Orlind.Groups
import Orlind.Safety
import Orlind.Profile
import Orlind.App

// The composer's place while messages are selected: reply (or retry a single
// failed one) and forward.
Rectangle {
    id: bottomBar
    objectName: "selection-bottom-bar"
    required property MessageSelection messageSelection
    required property bool simple
    visible: bottomBar.messageSelection.selecting
    color: Theme.tokens.scaffoldBackground
    readonly property var acts: bottomBar.messageSelection.actions
    // A tonal button with its icon before a one-line label that shrinks to fit.
    component BarButton: FilledButton {
        id: barButton
        property string iconName
        property real iconSize: 18
        tonal: true
        contentItem: Item {
            implicitHeight: barButton.iconSize
            Row {
                anchors.centerIn: parent
                spacing: 8
                TintedIcon {
                    anchors.verticalCenter: parent.verticalCenter
                    size: barButton.iconSize
                    name: barButton.iconName
                    tint: barButton.ink
                }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    width: Math.min(implicitWidth, barButton.availableWidth - barButton.iconSize - 8)
                    textFormat: Text.PlainText
                    text: barButton.text
                    font: barButton.font
                    color: barButton.ink
                    fontSizeMode: Text.HorizontalFit
                    minimumPixelSize: 9
                    maximumLineCount: 1
                    elide: Text.ElideRight
                }
            }
        }
    }
    MouseArea { anchors.fill: parent }
    Rectangle { width: parent.width; height: 1; color: Theme.scheme.outlineVariant }
    Row {
        anchors.centerIn: parent
        spacing: 12
        readonly property real buttonWidth: (parent.width - 36) / 2
        BarButton {
            objectName: bottomBar.acts.singleFailed ? "selection-bottom-retry" : "selection-bottom-reply"
            iconName: bottomBar.acts.singleFailed ? "refresh" : "reply"
            iconSize: bottomBar.simple ? 24 : 18
            width: parent.buttonWidth
            height: bottomBar.simple ? 52 : 40
            enabled: !!bottomBar.acts.singleFailed || !!bottomBar.acts.reply
            text: Texts.text(L10n, bottomBar.acts.singleFailed ? "retry" : "actionReply")
            onClicked: bottomBar.acts.singleFailed ? bottomBar.messageSelection.retry() : bottomBar.messageSelection.reply()
        }
        BarButton {
            objectName: "selection-bottom-forward"
            iconName: "shortcut"
            iconSize: bottomBar.simple ? 24 : 18
            width: parent.buttonWidth
            height: bottomBar.simple ? 52 : 40
            enabled: !!bottomBar.acts.forward
            text: Texts.text(L10n, "actionForward")
            onClicked: bottomBar.messageSelection.forward()
        }
    }
}
