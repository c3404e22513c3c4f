pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Orlind.Base
import Orlind.Design
import Orlind.Controls

// Asks before media from the clipboard or pictures picked from files are sent: the chat's
// title above the items (pictures shown whole, other files by name), the caption, Cancel
// and Send. The caption is the composer's text, which goes with the first item; a cancel
// leaves it in the composer.
Popup {
    id: dialog
    property string title: ""
    property var items: []
    property var composer: null
    signal accepted(var urls)

    modal: true
    anchors.centerIn: Overlay.overlay
    padding: 20
    width: Math.min(460, (parent ? parent.width : 460) - 32)

    function ask(list) {
        items = list
        caption.text = composer ? composer.draftText : ""
        open()
        sendButton.forceActiveFocus()
    }
    function send() {
        if (!opened) return  // Return in the caption reaches the dialog's keys too
        const urls = items.map(i => i.url)
        close()
        accepted(urls)
    }

    background: Rectangle { objectName: "paste-confirm"; radius: 20; color: Theme.scheme.surface }
    // The popup's one child, which sizes it (an id inside a deferred contentItem
    // would make it immediate).
    Column {
        width: dialog.availableWidth
        spacing: 16
        Keys.onReturnPressed: dialog.send()
        Keys.onEnterPressed: dialog.send()
        Text {
            width: parent.width
            text: dialog.title
            textFormat: Text.PlainText
            elide: Text.ElideRight
            maximumLineCount: 1
            color: Theme.scheme.onSurface
            font: Theme.text.titleMedium
        }
        Flickable {
            width: Math.min(420, parent.width)
            height: Math.min(360, flow.implicitHeight)
            contentHeight: flow.implicitHeight
            clip: true
            Flow {
                id: flow
                width: parent.width
                spacing: 8
                Repeater {
                    model: dialog.items
                    Item {
                        id: cell
                        required property var modelData
                        readonly property bool picture: !!modelData.image && shown.status !== Image.Error
                        width: flow.width
                        height: picture ? shown.height : 32
                        Image {
                            id: shown
                            objectName: "paste-image"
                            visible: cell.picture
                            height: dialog.items.length === 1 ? 280 : 96
                            width: flow.width
                            source: cell.modelData.image ? cell.modelData.url : ""
                            sourceSize.height: 560
                            fillMode: Image.PreserveAspectFit
                            horizontalAlignment: Image.AlignLeft
                            asynchronous: true
                            cache: false
                        }
                        Row {
                            visible: !cell.picture
                            spacing: 8
                            TintedIcon { size: 22; name: "file"; tint: Theme.scheme.onSurface }
                            Text {
                                width: flow.width - 40
                                text: cell.modelData.name || ""
                                textFormat: Text.PlainText
                                elide: Text.ElideMiddle
                                color: Theme.scheme.onSurface
                                font: Theme.text.bodyMedium
                            }
                        }
                    }
                }
            }
        }
        AppTextField {
            id: caption
            objectName: "paste-caption"
            visible: dialog.composer !== null
            width: parent.width
            placeholderText: Texts.text(L10n, "attachCaption")
            onTextEdited: if (dialog.composer) dialog.composer.draftText = text
        }
        Row {
            anchors.right: parent.right
            spacing: 8
            Button {
                objectName: "paste-cancel"
                flat: true
                text: Texts.text(L10n, "cancel")
                onClicked: dialog.close()
            }
            Button {
                id: sendButton
                objectName: "paste-send"
                text: Texts.text(L10n, "send")
                onClicked: dialog.send()
                Keys.onReturnPressed: dialog.send()
                Keys.onEnterPressed: dialog.send()
            }
        }
    }
}
