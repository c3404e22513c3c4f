import QtQuick
import Orlind.Base
import Orlind.Design
import Orlind.Controls
import Orlind.Chats

// The field and send button of a thread (a topic, a post's comments): the
// field grows to `maxLines` lines and then scrolls; Enter sends, Shift+Enter
// breaks the line. It shows what its thread controller holds and sends through it.
Item {
    id: root
    property var thread: null
    property string hintKey: "messageHint"
    property string fieldName: "thread-field"
    property string sendName: "thread-send"
    property int maxLines: 6
    property bool simple: false
    property real bottomInset: 0
    readonly property real lineHeight: field.font.pixelSize * 1.35
    implicitHeight: box.height + 16 + bottomInset

    Rectangle {
        id: box
        anchors.left: parent.left
        anchors.right: send.left
        anchors.margins: 8
        y: 8
        height: Math.min(Math.max(field.contentHeight, root.lineHeight), root.lineHeight * root.maxLines) + 20
        radius: Math.min(height / 2, 24)
        color: Theme.scheme.surfaceContainerHigh
        Flickable {
            id: flick
            anchors.fill: parent
            anchors.leftMargin: 16
            anchors.rightMargin: 16
            anchors.topMargin: 10
            anchors.bottomMargin: 10
            contentHeight: field.contentHeight
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            TextEdit {
                id: field
                objectName: root.fieldName
                width: flick.width
                wrapMode: TextEdit.Wrap
                textFormat: TextEdit.PlainText
                font.family: Theme.text.bodyLarge.family
                font.pixelSize: root.simple ? 20 : Theme.text.bodyLarge.pixelSize
                color: Theme.scheme.onSurface
                selectByMouse: true
                text: root.thread ? root.thread.text : ""
                onTextChanged: if (root.thread && text !== root.thread.text) root.thread.text = text
                onCursorRectangleChanged: {
                    if (cursorRectangle.y + cursorRectangle.height > flick.contentY + flick.height)
                        flick.contentY = cursorRectangle.y + cursorRectangle.height - flick.height
                    else if (cursorRectangle.y < flick.contentY)
                        flick.contentY = cursorRectangle.y
                }
                Keys.onPressed: (event) => {
                    if ((event.key === Qt.Key_Return || event.key === Qt.Key_Enter)
                            && !(event.modifiers & Qt.ShiftModifier)) {
                        if (root.thread) root.thread.send()
                        event.accepted = true
                    }
                }
                Text {
                    textFormat: Text.PlainText
                    visible: field.length === 0
                    text: Texts.text(L10n, root.hintKey)
                    color: Theme.scheme.onSurfaceVariant
                    font: field.font
                }
            }
        }
    }
    IconButton {
        id: send
        objectName: root.sendName
        anchors.right: parent.right
        anchors.rightMargin: 8
        anchors.verticalCenter: box.verticalCenter
        width: root.simple ? 56 : 44
        height: width
        enabled: !!root.thread && root.thread.canSend
        icon.source: "image://icon/chats/icons/send?color=" + Theme.scheme.onPrimary.toString().substring(1)
        icon.width: root.simple ? 28 : 22
        icon.height: root.simple ? 28 : 22
        Accessible.name: Texts.text(L10n, "send")
        background: Rectangle { radius: width / 2; color: Theme.scheme.primary }
        AppToolTip { visible: send.hovered; text: Texts.text(L10n, "send") }
        onClicked: root.thread.send()
    }
}
