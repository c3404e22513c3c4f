pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Templates as T
import Orlind.Base
import Orlind.Design
import Orlind.Controls
import Orlind.Profile

// The picture area at the top of a profile page. With photos: a pager of them
// (main photo first, the avatar as the first one's placeholder), dots and
// arrows from two photos on. Without: the avatar filling the area when it is
// at least 192 pixels wide, else a 72-pixel avatar on the high surface colour.
// A tap opens the full-screen viewer at the tapped photo; with `openAction`
// (a function) it runs that instead. Without avatar, photos and openAction
// nothing is tappable. `avatar` is a data URL; `photos` the list model of the
// profile values.
Item {
    id: root
    property string userId: ""       // empty: the own profile
    property string name: ""
    property url avatar: ""
    property var photos: null
    property bool online: false
    property var openAction: null
    // The shown photo.
    property int index: 0

    readonly property int count: photos ? photos.count : 0
    readonly property bool hasAvatar: String(avatar).length > 0
    readonly property bool avatarFills: hasAvatar && ProfileViews.avatarFillsHeader(avatar)
    readonly property bool arrows: ProfileState.profileViewServices
                                   ? ProfileState.profileViewServices.photoArrows : true
    readonly property string openLabel: t("contactPhotoOpen")
    // The viewer this header opened, while it is open.
    readonly property alias viewer: viewerPage.viewer
    implicitWidth: 360
    function t(key) { return L10n && typeof L10n[key] === "string" ? L10n[key] : "" }
    implicitHeight: 360
    clip: true

    // The pager keeps its page across a new list, clamped to the list's end;
    // the reset a new model makes of the pager's own index is not a page change.
    property bool _syncing: false
    onPhotosChanged: syncPhotos(true)
    Component.onCompleted: syncPhotos(true)
    Connections {
        // A new length resets the pager; the shown page is put back once the rows are in.
        target: root.photos
        function onModelAboutToBeReset() { root._syncing = true }
        function onCountChanged() { root.syncPhotos(false) }
    }
    function syncPhotos(newModel) {
        const n = count
        const keep = n > 0 ? Math.min(index, n - 1) : 0
        _syncing = true
        if (newModel) pager.model = photos
        pager.currentIndex = n > 0 ? keep : -1
        _syncing = false
        index = keep
    }

    function go(delta) {
        const target = Math.max(0, Math.min(count - 1, index + delta))
        if (target !== index) pager.currentIndex = target
    }

    function open(i) {
        const action = openAction
        if (typeof action === "function") {
            action()
            return
        }
        const pages = []
        if (count > 0) {
            for (let k = 0; k < count; ++k) {
                pages.push({ userId: userId, photo: photos.get(k), name: name,
                             placeholder: k === 0 ? avatar.toString() : "" })
            }
        } else if (hasAvatar) {
            pages.push({ source: avatar.toString() })
        }
        if (pages.length === 0) return
        viewerPage.open(i, pages, name)
    }

    ProfilePhotoViewerPage { id: viewerPage }

    Rectangle {
        objectName: "contact-no-photos"
        anchors.fill: parent
        visible: root.count === 0
        color: Theme.scheme.surfaceContainerHigh

        T.Button {
            id: avatarButton
            objectName: "contact-avatar-open"
            visible: !root.avatarFills
            enabled: root.hasAvatar || typeof root.openAction === "function"
            anchors.centerIn: parent
            width: 72
            height: 72
            padding: 0
            Accessible.role: Accessible.Button
            Accessible.name: root.openLabel
            onClicked: root.open(0)
            contentItem: GradientAvatar {
                name: root.name
                photo: root.avatar
                radius: 36
                online: root.online
                icon: "person"
            }
            background: Rectangle {
                // The press shows inside the avatar's own corners.
                radius: Design.avatarCorners(36)
                color: avatarButton.pressed ? Design.alpha(Theme.scheme.onSurface, 0.12) : "transparent"
                z: 1
            }
        }

        T.Button {
            objectName: "contact-avatar-fill"
            visible: root.avatarFills
            enabled: visible
            anchors.fill: parent
            padding: 0
            Accessible.role: Accessible.Button
            Accessible.name: root.openLabel
            onClicked: root.open(0)
            contentItem: Image {
                source: root.avatarFills ? root.avatar : ""
                fillMode: Image.PreserveAspectCrop
            }
            background: Item {}
        }
    }

    ListView {
        id: pager
        objectName: "contact-photos"
        anchors.fill: parent
        visible: root.count > 0
        orientation: ListView.Horizontal
        snapMode: ListView.SnapOneItem
        highlightRangeMode: ListView.StrictlyEnforceRange
        highlightMoveDuration: 0
        boundsBehavior: Flickable.StopAtBounds
        // The neighbours are made ahead.
        cacheBuffer: Math.max(0, width)
        interactive: root.count > 1
        onCurrentIndexChanged: if (!root._syncing && currentIndex >= 0 && currentIndex < root.count) root.index = currentIndex
        delegate: T.Button {
            id: page
            required property int index
            required property var model
            objectName: "contact-photo-" + index
            width: pager.width
            height: pager.height
            padding: 0
            Accessible.role: Accessible.Button
            Accessible.name: root.openLabel
            onClicked: root.open(index)
            contentItem: ProfilePhotoImage {
                userId: root.userId
                photo: page.model
                name: root.name
                placeholder: page.index === 0 ? root.avatar : ""
                fit: "cover"
            }
            background: Item {}
        }
    }

    PhotoDots {
        objectName: "contact-photo-dots"
        visible: root.count >= 2
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 12
        count: root.count
        index: root.index
    }
    PhotoArrow {
        objectName: "contact-photo-prev"
        visible: root.count >= 2 && root.arrows
        anchors.left: parent.left
        anchors.leftMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        next: false
        pressAction: root.index >= 1 ? function() { root.go(-1) } : null
        tooltip: root.t("contactPhotoPrev")
    }
    PhotoArrow {
        objectName: "contact-photo-next"
        visible: root.count >= 2 && root.arrows
        anchors.right: parent.right
        anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        next: true
        pressAction: root.index < root.count - 1 ? function() { root.go(1) } : null
        tooltip: root.t("contactPhotoNext")
    }
}
