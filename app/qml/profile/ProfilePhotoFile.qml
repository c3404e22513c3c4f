import QtQuick
import Orlind.Profile

// The file of a profile photo, decoded at `decodeWidth` (0: full size). It shows once
// it is ready, fading in over 360 ms with `animate` when it was not in the picture
// cache; `landed` tells that it is there or failed.
Image {
    id: file
    objectName: "profile-photo-file"
    property string key: ""
    property string fit: "cover"        // "cover" or "contain"
    property int decodeWidth: 0
    property bool animate: false
    property bool sawLoading: false
    signal landed()
    anchors.fill: parent
    asynchronous: true
    clip: true
    fillMode: file.fit === "contain" ? Image.PreserveAspectFit : Image.PreserveAspectCrop
    sourceSize: file.decodeWidth > 0 ? Qt.size(file.decodeWidth, 0) : undefined
    source: ProfileViews.fileUrl(key)
    opacity: 0
    visible: status === Image.Ready
    NumberAnimation {
        id: fade
        target: file
        property: "opacity"
        from: 0
        to: 1
        duration: 360
        easing.type: Easing.OutCubic
    }
    function settle() {
        if (status === Image.Loading) {
            sawLoading = true
        } else if (status === Image.Ready) {
            // A picture from the cache was never loading: it shows at once.
            if (file.animate && sawLoading) fade.start()
            else opacity = 1
            file.landed()
        } else if (status === Image.Error) {
            file.landed()
        }
    }
    onStatusChanged: settle()
    Component.onCompleted: settle()
}
