pragma ComponentBehavior: Bound
import QtQuick
import Orlind.Design

// A wheel of rows that snaps to the middle one; every row it rests on or turns
// past is reported once.
Item {
    id: wheel
    property var labels: []
    property int current: 0
    signal picked(int index)
    height: 180
    clip: true

    ListView {
        id: list
        anchors.fill: parent
        model: wheel.labels
        preferredHighlightBegin: height / 2 - 20
        preferredHighlightEnd: height / 2 + 20
        highlightRangeMode: ListView.StrictlyEnforceRange
        highlightMoveDuration: 0
        snapMode: ListView.SnapToItem
        property bool ready: false
        Component.onCompleted: { currentIndex = wheel.current; ready = true }
        onCurrentIndexChanged: if (ready && currentIndex >= 0 && currentIndex !== wheel.current) wheel.picked(currentIndex)
        // A turn of the mouse wheel moves the rows without making the middle one current:
        // where they come to rest, the row in the middle is the one picked.
        onMovementEnded: {
            const middle = indexAt(width / 2, contentY + height / 2)
            if (middle >= 0 && middle !== currentIndex) currentIndex = middle
        }
        highlight: Rectangle {
            radius: 8
            color: Theme.scheme.secondaryContainer
        }
        delegate: Text {
            required property int index
            required property string modelData
            width: ListView.view.width
            height: 40
            textFormat: Text.PlainText
            text: modelData
            font.pixelSize: 20
            color: index === list.currentIndex ? Theme.scheme.onSecondaryContainer : Theme.scheme.onSurfaceVariant
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            elide: Text.ElideRight
            Accessible.role: Accessible.ListItem
            Accessible.name: modelData
            Accessible.selected: index === list.currentIndex
        }
    }
    onCurrentChanged: if (list.currentIndex !== current) list.currentIndex = current
}
