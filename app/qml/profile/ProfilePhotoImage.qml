pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Window
import Orlind.Profile

// One photo of a profile, from its local file, over its placeholder.
// `photo` is {id, width, height, thumbnail, localPath} as the profile values
// list them; a photo without a local file is fetched once through the photo
// path value. Until the file is there, when it fails to load, and for the
// demo's "fake://" paths, the placeholder shows. `cacheWidth` (device pixels,
// 0: let the view choose) is the width the file is decoded at; with cover fit
// and no cacheWidth that is the cover width of the laid-out box. A new path
// starts a new picture while the old one stays until it is ready; a picture
// not yet in the picture cache fades in over 360 ms when motion is on.
Item {
    id: root
    property string userId: ""          // empty: the own profile
    property var photo: ({})
    property string name: ""
    property url placeholder: ""        // a sharp picture to show until the photo is ready
    property string fit: "cover"        // "cover" or "contain"
    property int cacheWidth: 0

    readonly property string localPath: photo && photo.localPath ? photo.localPath : ""
    readonly property string path: localPath.length > 0 ? localPath : fetched.path
    readonly property bool placeholderOnly: path.length === 0 || ProfileViews.isFakePath(path)
    readonly property bool animate: ProfileState.profileViewServices
                                    ? ProfileState.profileViewServices.motion : false
    readonly property bool coverLayout: cacheWidth <= 0 && fit === "cover"
    // 0: full size.
    readonly property int decodeWidth: cacheWidth > 0 ? cacheWidth
                                     : !coverLayout ? 0
                                     : ProfileViews.coverCacheWidth(width, height, photo && photo.height ? photo.height : 0,
                                                                    photo && photo.width ? photo.width : 0,
                                                                    Screen.devicePixelRatio)
    // The file picture on top, once it is ready.
    property ProfilePhotoFile current: null
    property ProfilePhotoFile previous: null
    readonly property bool showsFile: current !== null && current.status === Image.Ready && current.opacity >= 1

    ProfilePhotoPathValue {
        id: fetched
        userId: root.userId
        photoId: root.photo && root.photo.id ? root.photo.id : ""
        enabled: root.localPath.length === 0
    }

    ProfilePhotoPlaceholder {
        anchors.fill: parent
        visible: !root.showsFile
        preview: root.photo && root.photo.thumbnail ? root.photo.thumbnail : ""
        placeholder: root.placeholder
        name: root.name
        fit: root.fit
    }

    // A cover picture waits for the layout, so that it is decoded once at its width.
    readonly property string fileKey: placeholderOnly || (coverLayout && decodeWidth <= 0) ? "" : path
    onFileKeyChanged: swap()
    Component.onCompleted: swap()

    function swap() {
        if (fileKey.length === 0) {
            if (previous) previous.destroy()
            if (current) current.destroy()
            previous = null
            current = null
            return
        }
        if (current && current.key === fileKey) return
        if (previous) previous.destroy()
        previous = current
        current = fileView.createObject(root, { key: fileKey })
    }
    // The new picture is there (or failed): the old one goes.
    function landed(view) {
        if (view !== current || !previous) return
        previous.destroy()
        previous = null
    }

    Component {
        id: fileView
        ProfilePhotoFile {
            id: file
            fit: root.fit
            decodeWidth: root.decodeWidth
            animate: root.animate
            onLanded: root.landed(file)
        }
    }
}
