pragma ComponentBehavior: Bound
import QtQuick
import Orlind.Calls
import Orlind.Controls

// The app-wide layer of the group call over the screens inside it: the ringing call's card
// in the top end corner, the full page while the call runs, or the return bar above the
// screens while the page is minimised. Each layer is made afresh for a new call. Without a
// call (null: a scope that has no group calls) only the screens show.
Item {
    id: host
    required property GroupCallViewModel call
    // While the app is locked nothing of the call shows (its names, members and pictures): the
    // lock screen beneath covers the window. The call itself goes on.
    property bool locked: false
    readonly property bool barShown: host.call !== null && host.call.barShown && !host.locked
    property bool motion: true
    // What a feature above the calls shows on the call's page (see GroupCallPage).
    property Component assistantsStrip: null
    property Component expertLayer: null
    default property alias content: screens.data
    objectName: "group-call-host"

    // The return bar is made at the first minimised call and kept from then on.
    property bool barMade: false
    onBarShownChanged: if (barShown) barMade = true
    Component.onCompleted: if (barShown) barMade = true
    ComponentSlot {
        id: bar
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        height: item ? item.height : 0
        active: host.barMade
        component: GroupCallReturnBar {
            width: bar.width
            visible: host.barShown
            call: host.call
            onTapped: if (host.call) host.call.restore()
        }
    }
    Item {
        id: screens
        anchors.fill: parent
        anchors.topMargin: host.barShown ? bar.height : 0
    }
    Repeater {
        // One entry per call, keyed by its id: a new call starts its layers afresh.
        model: host.call !== null && (host.call.incomingShown || host.call.pageShown) ? [host.call.callId] : []
        Item {
            id: layer
            required property string modelData
            width: host.width
            height: host.height
            visible: !host.locked
            GroupCallIncomingCard {
                anchors.fill: parent
                visible: host.call.incomingShown
                call: host.call
            }
            GroupCallPage {
                anchors.fill: parent
                visible: host.call.pageShown
                call: host.call
                motion: host.motion
                assistantsStrip: host.assistantsStrip
                expertLayer: host.expertLayer
                onMinimize: host.call.minimise()
            }
        }
    }
}
