import QtQuick
import Orlind.Design
import Orlind.Base

// The bar above the app's screens while the call is minimised: who the call is with, how it
// stands (the running call time once it runs) and the end button; a tap brings the call back.
Rectangle {
    id: bar
    property var call
    property var l10n
    property bool simpleMode: false
    readonly property color acceptGreen: "#1e8e3e"
    readonly property color declineRed: "#d93025"
    readonly property bool active: bar.call.phase === "active"
    readonly property real endSize: bar.simpleMode ? 56 : 44
    function t(key) { return bar.l10n && typeof bar.l10n[key] === "string" ? bar.l10n[key] : "" }
    objectName: "call-return-bar"
    height: Math.max(bar.simpleMode ? 64 : 52, Math.max(line.implicitHeight, bar.endSize) + 8)
    color: bar.acceptGreen

    MouseArea {
        anchors.fill: parent
        onClicked: bar.call.restore()
    }
    Row {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        anchors.leftMargin: 16
        anchors.rightMargin: 8
        spacing: 8
        Image {
            id: glyph
            anchors.verticalCenter: parent.verticalCenter
            width: 24
            height: 24
            sourceSize.width: 24; sourceSize.height: 24
            source: "image://icon/chats/icons/" + (bar.call.video.localVideo || bar.call.video.remoteVideo ? "videocam" : "phone")
                    + "?color=ffffff"
        }
        Text {
            id: line
            objectName: "call-return-text"
            Accessible.role: Accessible.StaticText
            Accessible.name: line.text
            anchors.verticalCenter: parent.verticalCenter
            width: parent.width - glyph.width - end.width - (timer.visible ? timer.width + parent.spacing : 0) - 2 * parent.spacing
            elide: Text.ElideRight
            maximumLineCount: 2
            wrapMode: Text.Wrap
            textFormat: Text.PlainText
            color: "white"
            font.pixelSize: 14
            font.weight: Font.DemiBold
            text: PhoneFormat.bidi(bar.call.peerName || bar.t("unknownNumber"), LayoutMirroring.enabled) + " · "
                  + (bar.active ? bar.t("callReturnDesktop") : bar.t(bar.call.statusKey))
        }
        CallTimerText {
            id: timer
            anchors.verticalCenter: parent.verticalCenter
            visible: bar.active && bar.call.connected
            start: bar.call.connectedAtMs
            clock: bar.call
            color: "white"
            font.pixelSize: 14
            font.weight: Font.DemiBold
        }
        Rectangle {
            id: end
            objectName: "call-return-end"
            anchors.verticalCenter: parent.verticalCenter
            width: bar.endSize
            height: width
            radius: width / 2
            color: endTap.pressed ? Qt.darker(bar.declineRed, 1.2) : bar.declineRed
            Accessible.role: Accessible.Button
            Accessible.name: bar.t("callEnd")
            Accessible.onPressAction: bar.call.hangUp()
            Image {
                anchors.centerIn: parent
                width: end.width / 2
                height: width
                sourceSize.width: width; sourceSize.height: height
                rotation: 135
                source: "image://icon/chats/icons/phone?color=ffffff"
            }
            MouseArea {
                id: endTap
                anchors.fill: parent
                onClicked: bar.call.hangUp()
            }
        }
    }
}
