import QtQuick
import QtQuick.Templates as T
import Orlind.Design
import Orlind.Controls
import Orlind.Chats

// The folder editor, a full page over the window: the folder's name and the
// chats in it. `openFolderEditor("")` makes a new folder, with a folder's id it
// changes that one. Closing it without saving changes nothing.
T.Popup {
    id: popup
    objectName: "folder-editor"
    parent: T.Overlay.overlay
    x: 0
    y: 0
    width: parent ? parent.width : 400
    height: parent ? parent.height : 600
    modal: true
    padding: 0
    closePolicy: T.Popup.CloseOnEscape
    property string folderId: ""
    function openFolderEditor(id) {
        folderId = id || ""
        pageLoader.active = false
        pageLoader.active = true
        open()
    }
    onClosed: pageLoader.active = false

    background: Rectangle { color: Theme.tokens.scaffoldBackground }

    // The popup's one child, which sizes it; the page comes from its file with bound
    // properties (a Loader cannot instantiate a component bound to this file's scope).
    Loader {
        id: pageLoader
        width: popup.availableWidth
        height: popup.availableHeight
        active: false
        Component.onCompleted: setSource("FolderEditorContent.qml", { folderId: Qt.binding(() => popup.folderId) })
        Connections {
            target: pageLoader.item
            function onCloseAsked() { popup.close() }
        }
    }
}
