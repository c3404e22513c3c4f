pragma ComponentBehavior: Bound
import QtQuick
import Orlind.Base
import Orlind.Design
import Orlind.Controls

// Above a group's composer while an "@" query has candidates: one row per
// member; a tap picks that member.
Rectangle {
    id: picker
    objectName: "mention-picker"
    property var candidates: null
    property bool simple: false
    signal picked(string userId)

    readonly property real rowHeight: simple ? 56 : 44
    implicitHeight: Math.min(list.contentHeight, simple ? 280 : 220)
    color: Theme.scheme.surfaceContainerHigh
    Accessible.role: Accessible.Grouping
    Accessible.name: Texts.text(L10n, "gv2MentionPicker")

    ListView {
        id: list
        anchors.fill: parent
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        model: picker.candidates
        delegate: Item {
            id: candidate
            required property var model
            objectName: "mention-" + model.userId
            width: list.width
            height: picker.rowHeight
            Accessible.role: Accessible.Button
            Accessible.name: model.name
            GradientAvatar {
                id: avatar
                x: 12
                anchors.verticalCenter: parent.verticalCenter
                radius: picker.simple ? 20 : 16
                name: candidate.model.name
            }
            Text {
                anchors.left: avatar.right
                anchors.leftMargin: 12
                anchors.right: parent.right
                anchors.rightMargin: 12
                anchors.verticalCenter: parent.verticalCenter
                textFormat: Text.PlainText
                text: candidate.model.name
                maximumLineCount: 1
                elide: Text.ElideRight
                font: picker.simple ? Theme.text.bodyLarge : Theme.text.bodyMedium
                color: Theme.scheme.onSurface
            }
            TapHandler { onTapped: picker.picked(candidate.model.userId) }
        }
    }
}
