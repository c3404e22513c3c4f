pragma ComponentBehavior: Bound
import QtQuick
import Orlind.Base
import Orlind.Design
import Orlind.Calls

// The bar above the app's screens while the group call's page is minimised: the group, the
// running call time once connected, and leave; a tap brings the page back. It stands a null
// call (shown by no one) and is then hidden.
Rectangle {
    id: bar
    required property GroupCallViewModel call
    readonly property bool live: bar.call !== null
    readonly property bool simple: bar.live && bar.call.simpleMode
    readonly property real leaveSize: bar.simple ? 56 : 44
    function t(key) { return Texts.text(L10n, key) }
    signal tapped()
    objectName: "group-call-return-bar"
    visible: bar.live && bar.call.present
    height: Math.max(bar.simple ? 64 : 52, Math.max(line.implicitHeight, bar.leaveSize) + 8)
    color: Theme.chat.callAccept

    MouseArea {
        anchors.fill: parent
        onClicked: bar.tapped()
    }
    Row {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        anchors.leftMargin: 16
        anchors.rightMargin: 16
        spacing: 8
        Image {
            id: glyph
            anchors.verticalCenter: parent.verticalCenter
            width: 20
            height: 20
            sourceSize.width: 20
            sourceSize.height: 20
            source: "image://icon/chats/icons/group?color=ffffff"
        }
        Text {
            id: line
            objectName: "group-call-return-text"
            anchors.verticalCenter: parent.verticalCenter
            width: parent.width - glyph.width - leave.width - (timer.visible ? timer.width + parent.spacing : 0)
                   - 2 * parent.spacing
            elide: Text.ElideRight
            maximumLineCount: 2
            wrapMode: Text.Wrap
            textFormat: Text.PlainText
            color: "white"
            font.family: Theme.text.titleSmall.family
            font.pixelSize: Theme.text.titleSmall.pixelSize
            font.weight: Font.DemiBold
            text: (bar.live ? bar.call.groupName : "") + " · " + bar.t("groupCallReturnDesktop")
        }
        CallTimerText {
            id: timer
            anchors.verticalCenter: parent.verticalCenter
            visible: bar.live && bar.call.connected
            start: bar.live ? bar.call.connectedAtMs : 0
            clock: bar.call
            color: "white"
            font.family: Theme.text.titleSmall.family
            font.pixelSize: Theme.text.titleSmall.pixelSize
            font.weight: Font.DemiBold
        }
        Rectangle {
            id: leave
            objectName: "group-call-return-leave"
            anchors.verticalCenter: parent.verticalCenter
            width: bar.leaveSize
            height: width
            radius: width / 2
            color: leaveTap.pressed ? Qt.darker(Theme.chat.callDecline, 1.2) : Theme.chat.callDecline
            Accessible.role: Accessible.Button
            Accessible.name: bar.t("groupCallLeave")
            Accessible.onPressAction: if (bar.live) bar.call.leave()
            Image {
                anchors.centerIn: parent
                width: leave.width / 2
                height: width
                sourceSize.width: width
                sourceSize.height: height
                source: "image://icon/calls/icons/call_end?color=ffffff"
            }
            MouseArea {
                id: leaveTap
                anchors.fill: parent
                onClicked: if (bar.live) bar.call.leave()
            }
        }
    }
}
