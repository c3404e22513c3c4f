pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T
import Orlind.Base
import Orlind.Design
import Orlind.Controls
import Orlind.Profile

// The form that edits the own profile: avatar, gallery, name, about and Save.
// The state and every rule sit in the controller; this view draws it and
// answers the controller's questions (the picture source, a photo's menu).
ColumnLayout {
    id: form
    property bool withAbout: false
    property bool skippable: false
    signal saved()
    signal skip()
    readonly property alias controller: controller
    readonly property real avatarSide: controller.simple ? 72 : 60
    spacing: 0
    Component.onCompleted: if (skippable) nameField.forceActiveFocus()

    function t(key) { return Texts.text(L10n, key) }
    function hex(c) { return c.toString().substring(1) }
    function icon(name, c) { return "image://icon/chats/icons/" + name + "?color=" + hex(c) }
    function errorText(key) {
        if (!key) return ""
        if (key === "profilePhotosFull") return L10n ? L10n.live.format(key, [10]) : ""
        return t(key)
    }

    ProfileFormController {
        id: controller
        withAbout: form.withAbout
        onSaved: form.saved()
        onSourceAsked: function(camera, removable) { sourceSheet.ask(camera, removable) }
        onMenuAsked: function(index, entries) { actionSheet.ask(index, entries) }
        onViewAsked: function(index) { viewer.show(index) }
        onNameChanged: if (nameField.text !== controller.name) nameField.text = controller.name
        onAboutChanged: if (aboutField.text !== controller.about) aboutField.text = controller.about
    }

    T.AbstractButton {
        id: avatarButton
        objectName: "profile-photo"
        Layout.alignment: Qt.AlignHCenter
        implicitWidth: form.avatarSide
        implicitHeight: form.avatarSide
        enabled: controller.loaded && !controller.saving
        Accessible.role: Accessible.Button
        Accessible.name: form.t("photoChange")
        onClicked: controller.newAvatar()
        contentItem: Item {
            PersonAvatar {
                anchors.fill: parent
                size: form.avatarSide
                name: nameField.text
                picture: controller.avatarUrl
            }
            Rectangle {
                width: 0.6 * form.avatarSide
                height: width
                radius: width / 2
                x: parent.width - width * 0.75
                y: parent.height - height * 0.75
                color: Theme.scheme.primary
                Image {
                    anchors.centerIn: parent
                    width: 0.32 * form.avatarSide
                    height: width
                    sourceSize.width: width
                    sourceSize.height: height
                    source: form.icon("photo_camera", Theme.scheme.onPrimary)
                }
            }
        }
    }

    ColumnLayout {
        visible: controller.photosSupported && controller.count > 0
        Layout.fillWidth: true
        Layout.topMargin: 16
        spacing: 0
        Text {
            textFormat: Text.PlainText
            text: form.t("profilePhotosTitle")
            font: Theme.text.titleSmall
            color: Theme.scheme.onSurface
        }
        GalleryStrip {
            Layout.fillWidth: true
            Layout.topMargin: 8
            items: controller.gallery
            name: nameField.text
            simple: controller.simple
            enabled: controller.loaded && !controller.saving
            canAdd: controller.count < 10
            onTapped: function(index) { controller.photoActions(index) }
            onAdded: controller.addPhoto()
            onDragEnded: function(from, dropped) { controller.dragged(from, dropped) }
        }
        Text {
            textFormat: Text.PlainText
            objectName: "gallery-hint"
            Layout.fillWidth: true
            Layout.topMargin: 4
            wrapMode: Text.Wrap
            font: Theme.text.bodySmall
            color: Theme.scheme.onSurfaceVariant
            text: controller.count >= 10 ? form.errorText("profilePhotosFull")
                  : form.t(controller.simple ? "profilePhotosHintSimpleDesktop" : "profilePhotosHintDesktop")
        }
    }

    AppTextField {
        id: nameField
        objectName: "profile-name"
        Layout.fillWidth: true
        Layout.topMargin: 24
        placeholderText: form.t("profileNameLabel")
        font: Theme.text.titleLarge
        maximumLength: 40
        enabled: !controller.saving
        focus: form.skippable
        onTextChanged: if (text !== controller.name) controller.name = text
        onAccepted: if (!controller.saving) controller.save()
        Text {
            textFormat: Text.PlainText
            objectName: "profile-name-counter"
            anchors.right: parent.right
            anchors.top: parent.bottom
            anchors.topMargin: 2
            text: nameField.length + "/40"
            font: Theme.text.bodySmall
            color: Theme.scheme.onSurfaceVariant
        }
    }
    Text {
        textFormat: Text.PlainText
        visible: nameField.length === 0 && nameField.activeFocus
        Layout.leftMargin: Theme.tokens.textFieldPaddingH
        text: form.t("profileNameHint")
        font: Theme.text.bodySmall
        color: Theme.scheme.onSurfaceVariant
    }

    T.TextArea {
        id: aboutField
        objectName: "profile-about"
        visible: controller.photosSupported && form.withAbout
        Layout.fillWidth: true
        Layout.topMargin: 24
        implicitHeight: Math.min(Math.max(contentHeight, font.pixelSize * 1.4), 3 * font.pixelSize * 1.4)
                        + topPadding + bottomPadding
        placeholderText: form.t("profileAboutHint")
        placeholderTextColor: Theme.scheme.onSurfaceVariant
        font: Theme.text.bodyLarge
        color: Theme.scheme.onSurface
        wrapMode: TextEdit.Wrap
        enabled: !controller.saving
        padding: Theme.tokens.textFieldPaddingH
        topPadding: Theme.tokens.textFieldPaddingV + 8
        onTextChanged: {
            if (text === controller.about) return
            controller.about = text
            if (text !== controller.about) {
                text = controller.about
                cursorPosition = length
            }
        }
        background: Rectangle {
            radius: Theme.tokens.textFieldRadius
            color: Theme.tokens.textFieldFill
            border.width: aboutField.activeFocus ? Theme.tokens.textFieldFocusedWidth : 0
            border.color: Theme.tokens.textFieldFocusedColor
            Text {
                textFormat: Text.PlainText
                x: aboutField.leftPadding
                y: 6
                text: form.t("profileAboutLabel")
                font: Theme.text.bodySmall
                color: aboutField.activeFocus ? Theme.scheme.primary : Theme.scheme.onSurfaceVariant
            }
        }
    }

    ColumnLayout {
        visible: controller.uploading
        Layout.fillWidth: true
        Layout.topMargin: 8
        spacing: 4
        Rectangle {
            objectName: "profile-uploading"
            Layout.fillWidth: true
            height: 4
            radius: 2
            clip: true
            color: Theme.scheme.surfaceContainerHighest
            Rectangle {
                width: parent.width / 3
                height: parent.height
                radius: 2
                color: Theme.scheme.primary
                NumberAnimation on x {
                    running: controller.uploading
                    loops: Animation.Infinite
                    // An animation's free names are the form's: the sweep runs over its width.
                    from: -form.width; to: form.parent ? form.parent.width : 0
                    duration: 1200
                }
            }
        }
        Text {
            textFormat: Text.PlainText
            Layout.alignment: Qt.AlignHCenter
            text: form.t("profileUploading")
            font: Theme.text.bodyMedium
            color: Theme.scheme.onSurfaceVariant
        }
    }

    Text {
        textFormat: Text.PlainText
        objectName: "profile-error"
        visible: controller.errorKey.length > 0
        Layout.fillWidth: true
        Layout.topMargin: 8
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        text: form.errorText(controller.errorKey)
        font: Theme.text.bodyMedium
        color: Theme.scheme.error
    }

    FilledButton {
        objectName: "profile-save"
        Layout.fillWidth: true
        Layout.topMargin: 16
        enabled: controller.canSave
        text: controller.saving ? "" : form.t("save")
        onClicked: controller.save()
        Spinner {
            visible: controller.saving
            anchors.centerIn: parent
            size: 18
            stroke: 2
        }
    }

    TextButton {
        objectName: "profile-skip"
        visible: form.skippable
        Layout.alignment: Qt.AlignHCenter
        Layout.topMargin: 8
        text: form.t("updateLater")
        enabled: !controller.saving
        onClicked: form.skip()
    }

    BottomSheet {
        id: sourceSheet
        objectName: "profile-photo-source-sheet"
        parent: T.Overlay.overlay
        modal: true
        property bool camera: false
        property bool removable: false
        property string choice: ""
        function ask(c, r) { camera = c; removable = r; choice = ""; open() }
        function pick(c) { choice = c; close() }
        onClosed: controller.chooseSource(choice)
        enter: Transition { NumberAnimation { property: "position"; to: 1; duration: 150 } }
        exit: Transition { NumberAnimation { property: "position"; to: 0; duration: 150 } }
        contentItem: Column {
            Repeater {
                model: [
                    { key: "photo-camera", label: "photoCamera", glyph: "photo_camera", choice: "camera", shown: sourceSheet.camera },
                    { key: "photo-gallery", label: "photoGallery", glyph: "photo_library", choice: "library", shown: true },
                    { key: "photo-remove", label: "photoRemove", glyph: "delete_outline", choice: "remove", shown: sourceSheet.removable }
                ]
                delegate: IconListTile {
                    required property var modelData
                    objectName: modelData.key
                    visible: modelData.shown
                    width: sourceSheet.availableWidth
                    text: form.t(modelData.label)
                    iconSource: form.icon(modelData.glyph, Theme.scheme.onSurfaceVariant)
                    onClicked: sourceSheet.pick(modelData.choice)
                }
            }
        }
    }

    BottomSheet {
        id: actionSheet
        objectName: "gallery-actions-sheet"
        parent: T.Overlay.overlay
        modal: true
        property var entries: []
        property string choice: ""
        readonly property var rows: ({
            view: { key: "gallery-view", label: "profilePhotoView", glyph: "open_in_new" },
            avatar: { key: "gallery-make-avatar", label: "profilePhotoMakeAvatar", glyph: "person" },
            earlier: { key: "gallery-move-earlier", label: "profilePhotoMoveEarlier", glyph: "arrow_back" },
            later: { key: "gallery-move-later", label: "profilePhotoMoveLater", glyph: "arrow_forward" },
            "delete": { key: "gallery-delete", label: "profilePhotoDelete", glyph: "delete_outline", danger: true }
        })
        function ask(index, list) { entries = list; choice = ""; open() }
        function pick(c) { choice = c; close() }
        onClosed: controller.chooseAction(choice)
        enter: Transition { NumberAnimation { property: "position"; to: 1; duration: 150 } }
        exit: Transition { NumberAnimation { property: "position"; to: 0; duration: 150 } }
        contentItem: Flickable {
            // The column of rows is the only content; up to 60% of the window, then it scrolls.
            implicitHeight: Math.min(contentHeight, (actionSheet.parent ? actionSheet.parent.height : 600) * 0.6)
            contentHeight: contentItem.childrenRect.height
            clip: true
            Column {
                width: parent.width
                Repeater {
                    model: actionSheet.entries
                    delegate: PhotoActionRow {
                        required property var modelData
                        readonly property var row: actionSheet.rows[modelData]
                        objectName: row.key
                        width: actionSheet.availableWidth
                        text: form.t(row.label)
                        danger: !!row.danger
                        iconSource: form.icon(row.glyph, row.danger ? Theme.scheme.error : Theme.scheme.onSurfaceVariant)
                        onClicked: actionSheet.pick(modelData)
                    }
                }
            }
        }
    }

    ProfilePhotoViewerPage {
        id: viewer
        // One page per item, in order: stored photos through the photo views, new ones whole.
        function show(index) {
            const pages = []
            for (let i = 0; i < controller.gallery.count; ++i) {
                const item = controller.gallery.get(i)
                pages.push(item.photo
                    ? { photo: item.photo, userId: "", name: nameField.text, placeholder: item.placeholder }
                    : { source: item.picture })
            }
            open(index, pages, "")
        }
    }
}
