import QtQuick
import Orlind.Controls
import Orlind.Profile

// What stands in for a photo that is not shown yet, filling its box: the sharp
// picture when given, else the photo's tiny preview blurred (sigma 12, edges
// clamped), else the name's big initials. Pictures are data URLs; one that
// does not decode leaves the box empty.
Item {
    id: root
    objectName: "profile-photo-placeholder"
    property url preview: ""
    property url placeholder: ""
    property string name: ""
    property string fit: "cover"     // "cover" or "contain"
    // Which of the three is shown: "sharp", "preview" or "initials".
    readonly property string shows: String(placeholder).length > 0 ? "sharp"
                                  : String(preview).length > 0 ? "preview" : "initials"

    Image {
        objectName: "profile-photo-placeholder-sharp"
        anchors.fill: parent
        visible: root.shows === "sharp"
        source: visible ? root.placeholder : ""
        fillMode: root.fit === "contain" ? Image.PreserveAspectFit : Image.PreserveAspectCrop
        clip: true
    }
    BlurredPreview {
        objectName: "profile-photo-placeholder-preview"
        anchors.fill: parent
        visible: root.shows === "preview"
        source: visible ? root.preview : ""
        sigma: 12
        fit: root.fit
    }
    BigInitials {
        objectName: "profile-photo-placeholder-initials"
        anchors.fill: parent
        visible: root.shows === "initials"
        name: root.name
    }
}
