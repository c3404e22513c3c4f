import QtQuick
import QtQuick.Layouts
import Orlind.Design
import Orlind.Calls
import Orlind.Chats
import "../controls"

// The full-window call screen: the audio screen, or the video stage while video shows.
Item {
    id: page
    property var call
    property var l10n
    property bool simpleMode: false
    objectName: page.call.showsVideo ? "call-video-stage" : "call-page"
    // Who is called, as the app knows them; a number keeps its digit order in right-to-left text.
    readonly property string peerTitle: PhoneFormat.bidi(page.call.peerName || (page.l10n ? page.l10n.unknownNumber : ""),
                                                          LayoutMirroring.enabled)

    Rectangle {
        anchors.fill: parent
        visible: !page.call.showsVideo
        gradient: Gradient {
            GradientStop { position: 0; color: Theme.scheme.primaryContainer }
            GradientStop { position: 1; color: Theme.scheme.surface }
        }
    }
    // The video stage: the peer's video fills it and this side's preview sits in a corner.
    Rectangle {
        id: stage
        anchors.fill: parent
        visible: page.call.showsVideo
        color: "black"
        Rectangle {
            objectName: "call-remote-video"
            anchors.fill: parent
            color: "#202124"
            visible: page.call.remoteVideo
            Accessible.name: page.l10n ? page.l10n.callRemoteVideo || "" : ""
            CallVideoView {
                objectName: "call-remote-video-frames"
                anchors.fill: parent
                renderers: page.call.videoRenderers
            }
        }
        Rectangle {
            objectName: "call-local-preview"
            visible: page.call.localVideo
            width: Math.min(parent.width / 4, 200)
            height: width * 4 / 3
            radius: 12
            color: "#3c4043"
            border.color: "white"
            border.width: 1
            anchors.right: parent.right
            anchors.top: parent.top
            anchors.margins: 16
            Accessible.name: page.l10n ? page.l10n.callYourVideo || "" : ""
            clip: true
            CallVideoView {
                objectName: "call-local-preview-frames"
                anchors.fill: parent
                anchors.margins: parent.border.width
                preview: true
                renderers: page.call.videoRenderers
            }
        }
    }

    // Taps on an ended call dismiss it; before the end they do nothing.
    MouseArea {
        anchors.fill: parent
        onClicked: page.call.dismiss()
        property real startX: 0
        property real startTime: 0
        onPressed: mouse => { startX = mouse.x; startTime = Date.now() }
        onReleased: mouse => {
            const dt = Math.max(1, Date.now() - startTime)
            if (!page.simpleMode && !page.call.ended && (mouse.x - startX) * 1000 / dt > 300 && mouse.x - startX > 48)
                page.call.minimise()
        }
    }

    IconButton {
        objectName: "call-minimize"
        visible: !page.call.ended
        anchors.left: parent.left
        anchors.top: parent.top
        anchors.margins: 12
        icon.width: page.simpleMode ? 32 : 28
        icon.height: page.simpleMode ? 32 : 28
        rotation: 90  // a downward chevron: the call goes down behind the chats
        icon.source: "image://icon/chats/icons/chevron_right?color=" + Theme.scheme.onSurface.toString().substring(1)
        background: Rectangle { radius: width / 2; color: Qt.alpha(Theme.scheme.surface, 0.7) }
        AppToolTip { visible: parent.hovered; text: page.l10n ? page.l10n.callMinimize || "" : "" }
        onClicked: page.call.minimise()
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.leftMargin: 16
        anchors.rightMargin: 16
        anchors.topMargin: 16
        anchors.bottomMargin: 32
        spacing: 16

        Item { Layout.fillHeight: true }
        // The peer's link on the left and this side's on the right, whatever the text direction.
        Row {
            Layout.alignment: Qt.AlignHCenter
            visible: !page.call.showsVideo
            spacing: 4
            LayoutMirroring.enabled: false
            LayoutMirroring.childrenInherit: true
            CallLinkBar {
                anchors.verticalCenter: parent.verticalCenter
                theirs: true
                level: page.call.peerLevel
                l10n: page.l10n
                barHeight: initials.height
            }
            BigInitialsCircle {
                id: initials
                name: page.call.peerName
            }
            CallLinkBar {
                anchors.verticalCenter: parent.verticalCenter
                level: page.call.ourLevel
                l10n: page.l10n
                barHeight: initials.height
            }
        }
        Text {
            objectName: "call-name"
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            elide: Text.ElideRight
            textFormat: Text.PlainText
            text: page.peerTitle
            color: page.call.showsVideo ? "white" : Theme.scheme.onSurface
            font.pixelSize: page.call.showsVideo ? (page.simpleMode ? 28 : 24) : 34
            font.bold: true
        }
        Text {
            objectName: "call-phone"
            visible: !page.call.showsVideo && page.call.peerPhone.length > 0
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            elide: Text.ElideRight
            textFormat: Text.PlainText
            text: PhoneFormat.bidi(page.call.peerPhone, LayoutMirroring.enabled)
            color: Theme.scheme.onSurfaceVariant
            font.pixelSize: 24
        }
        CallStatus {
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            call: page.call
            l10n: page.l10n
            color: page.call.showsVideo ? "white" : Theme.scheme.onSurfaceVariant
            font.pixelSize: page.call.showsVideo ? 22 : 28
            font.weight: Font.Medium
        }
        Item { Layout.fillHeight: true }
        CallControls {
            Layout.fillWidth: true
            call: page.call
            l10n: page.l10n
            big: page.simpleMode
        }
    }
}
