import QtQuick
import QtQuick.Dialogs
import Orlind.Base
import Orlind.Design
import Orlind.Controls
import Orlind.Chats
import Orlind.Groups
import Orlind.Safety
import Orlind.Profile
import Orlind.App

// The attach menus (the sheet in simple mode, the desktop's menu at the button)
// and the file pickers the composer's choices open.
Item {
    id: pickers
    required property ChatPageController controller
    readonly property ChatComposer composer: pickers.controller.composer
    required property bool simple
    // The attach button's menu: the sheet in simple mode, else the desktop's menu at the button.
    function openAt(button) {
        if (pickers.simple) {
            attachSheet.choices = pickers.composer.attachChoices(true)
            attachSheet.open()
        } else {
            desktopAttachMenu.popup(button, 0, -desktopAttachMenu.implicitHeight)
        }
    }
    FileDialog {
        id: filePicker
        objectName: "attach-file-picker"
        title: Texts.text(L10n, "attachFile")
        fileMode: FileDialog.OpenFiles
        onAccepted: pickers.composer.attachPicked(selectedFiles)
    }
    // The gallery's and the music's pickers: the same dialog held to the kind.
    FileDialog {
        id: kindPicker
        objectName: "attach-kind-picker"
        property string kind: "gallery"
        title: Texts.text(L10n, kind === "music" ? "attachMusic" : "attachGallery")
        fileMode: FileDialog.OpenFiles
        nameFilters: kind === "music" ? ["Audio (*.mp3 *.m4a *.aac *.ogg *.oga *.opus *.flac *.wav)"]
                                      : ["Images and videos (*.jpg *.jpeg *.png *.gif *.webp *.heic *.mp4 *.mov *.webm *.mkv *.avi)"]
        onAccepted: pickers.composer.attachPicked(selectedFiles)
    }
    Connections {
        target: pickers.controller
        function onAttachPickerAsked(kind) {
            if (kind === "file") {
                filePicker.currentFolder = pickers.composer.pickerFolder(kind)
                filePicker.open()
                FileDialogLook.settle(pickers)
                return
            }
            kindPicker.kind = kind
            kindPicker.currentFolder = pickers.composer.pickerFolder(kind)
            kindPicker.open()
            FileDialogLook.settle(pickers)
        }
    }

    AttachSheet {
        id: attachSheet
        simple: pickers.simple
        onChosen: (choice) => pickers.composer.attachChosen(choice)
    }

    component AttachEntry: MenuEntry {
        id: entry
        property string choice
        property string iconName
        objectName: "attach-" + choice
        contentItem: Row {
            spacing: 12
            Image {
                anchors.verticalCenter: parent.verticalCenter
                width: 20
                height: 20
                sourceSize.width: 20; sourceSize.height: 20
                source: "image://icon/" + entry.iconName + "?color=" + Theme.scheme.onSurfaceVariant.toString().substring(1)
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: entry.text
                font: entry.font
                color: Theme.scheme.onSurface
                textFormat: Text.PlainText
            }
        }
    }
    // The desktop layout's attach menu at the button: paste, a photo or video, or a file.
    PopupMenu {
        id: desktopAttachMenu
        objectName: "attach-desktop-menu"
        AttachEntry { choice: "paste"; iconName: "devices/icons/content_paste"; text: Texts.text(L10n, "attachPaste"); onTriggered: pickers.composer.attachChosen(choice) }
        AttachEntry { choice: "gallery"; iconName: "chats/icons/photo_library"; text: Texts.text(L10n, "attachGallery"); onTriggered: pickers.composer.attachChosen(choice) }
        AttachEntry { choice: "file"; iconName: "chats/icons/file"; text: Texts.text(L10n, "attachFile"); onTriggered: pickers.composer.attachChosen(choice) }
    }
}
