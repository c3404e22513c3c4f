import QtQuick
import QtQuick.Layouts
import Orlind.Design
import Orlind.Calls
import Orlind.Base
import Orlind.Controls

// The full-window call screen: the audio screen, or the video stage while video shows.
Item {
    id: page
    property var call
    property var l10n
    property bool simpleMode: false
    readonly property bool video: page.call.video.showsVideo
    // The stage's layers: the peer's video once connected, the own camera big before that.
    readonly property bool remoteShown: page.call.video.remoteVideo && page.call.connected
    readonly property bool ownBig: page.call.video.localVideo && !page.call.connected
    // Where the preview lives: between the header and the controls.
    readonly property rect stageRect: Qt.rect(12, page.simpleMode ? 132 : 112, Math.max(0, page.width - 24),
                                              Math.max(0, page.height - (page.simpleMode ? 196 : 168) - (page.simpleMode ? 132 : 112)))
    readonly property color scrim: Qt.alpha(Theme.scheme.scrim || "black", 0.55)
    // The link bars show once the call has connected, until it ends.
    readonly property bool linkShown: page.call.connected && !page.call.ended
    // The route chip needs the route the sound takes; an incoming or ended call has none to show.
    readonly property bool routeShown: page.call.audio.route !== "" && !page.call.ended && !page.call.incoming
    objectName: "call-page"
    // Who is called, as the app knows them; a number keeps its digit order in right-to-left text.
    readonly property string peerTitle: PhoneFormat.bidi(page.call.peerName || (page.l10n ? page.l10n.unknownNumber : ""),
                                                          LayoutMirroring.enabled)

    Rectangle {
        anchors.fill: parent
        visible: !page.video
        gradient: Gradient {
            GradientStop { position: 0; color: Theme.scheme.primaryContainer }
            GradientStop { position: 1; color: Theme.scheme.surface }
        }
    }
    Rectangle {
        id: stage
        anchors.fill: parent
        visible: page.video
        color: "black"
        // Neither video big: the peer's portrait on black in the stage rectangle.
        Rectangle {
            objectName: "call-video-portrait-big"
            visible: !page.remoteShown && !page.ownBig
            x: page.stageRect.x
            y: page.stageRect.y
            width: page.stageRect.width
            height: page.stageRect.height
            color: "black"
            CallPeerPortrait {
                anchors.fill: parent
                name: page.call.peerName
                l10n: page.l10n
                between: page.linkShown && page.call.link.linkBetween
                theirLevel: page.linkShown ? (page.call.link.linkBetween ? page.call.link.pathLevel : page.call.link.peerLevel) : ""
                ownLevel: page.linkShown ? (page.call.link.linkBetween ? page.call.link.pathLevel : page.call.link.ourLevel) : ""
            }
        }
        CallVideoView {
            objectName: "call-video-remote"
            visible: page.remoteShown
            anchors.fill: parent
            renderers: page.call.video.videoRenderers
            Accessible.role: Accessible.Graphic
            Accessible.name: page.l10n ? page.l10n.format("callRemoteVideo", [page.call.peerName]) : ""
        }
        CallVideoView {
            objectName: "call-video-own-big"
            visible: page.ownBig
            anchors.fill: parent
            preview: true
            mirror: page.call.video.frontCamera
            renderers: page.call.video.videoRenderers
            Accessible.role: Accessible.Graphic
            Accessible.name: page.l10n ? page.l10n.callYourVideo || "" : ""
        }
        Rectangle {  // under the header
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: parent.top
            height: header.y + header.height + 24
            gradient: Gradient {
                GradientStop { position: 0; color: page.scrim }
                GradientStop { position: 1; color: "transparent" }
            }
        }
        Rectangle {  // under the controls
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            height: page.height - controls.y + 24
            gradient: Gradient {
                GradientStop { position: 0; color: "transparent" }
                GradientStop { position: 1; color: page.scrim }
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

    CallLocalPreview {
        visible: page.video && page.call.video.localVideo && !page.ownBig && page.stageRect.width > 120
                 && page.stageRect.height > 160
        stage: page.stageRect
        renderers: page.call.video.videoRenderers
        mirror: page.call.video.frontCamera
        simpleMode: page.simpleMode
        l10n: page.l10n
    }

    IconButton {
        id: minimize
        objectName: "call-minimize"
        visible: !page.call.ended
        x: 8
        y: 4
        icon.width: page.simpleMode ? 32 : 28
        icon.height: page.simpleMode ? 32 : 28
        iconRotation: 90  // a downward chevron: the call goes down behind the chats
        readonly property color ink: page.video ? "white" : Theme.scheme.onSurface
        icon.source: "image://icon/chats/icons/chevron_right?color=" + ink.toString().substring(1)
        background: Rectangle { radius: width / 2; color: page.video ? "transparent" : Qt.alpha(Theme.scheme.surface, 0.7) }
        Accessible.name: page.l10n ? page.l10n.callMinimize || "" : ""
        AppToolTip { visible: minimize.hovered; text: minimize.Accessible.name }
        onClicked: page.call.minimise()
    }

    // The audio screen: the peer's portrait with the link bars, the name and status (placed
    // below) and banners.
    ColumnLayout {
        id: audioColumn
        visible: !page.video
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.bottom: controls.top
        anchors.leftMargin: 16
        anchors.rightMargin: 16
        anchors.topMargin: 16
        anchors.bottomMargin: 16
        spacing: 16

        // The portrait takes the room the texts and banners leave.
        CallPeerPortrait {
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.minimumHeight: 0
            Layout.preferredHeight: 0
            name: page.call.peerName
            l10n: page.l10n
            between: page.linkShown && page.call.link.linkBetween
            theirLevel: page.linkShown ? (page.call.link.linkBetween ? page.call.link.pathLevel : page.call.link.peerLevel) : ""
            ownLevel: page.linkShown ? (page.call.link.linkBetween ? page.call.link.pathLevel : page.call.link.ourLevel) : ""
        }
        Item {
            id: headerSlot
            Layout.fillWidth: true
            Layout.preferredHeight: header.implicitHeight
        }
        CallVideoNoticeChip {
            Layout.alignment: Qt.AlignHCenter
            Layout.maximumWidth: Math.min(560, audioColumn.width)
            visible: text !== "" && !page.call.ended
            call: page.call
            l10n: page.l10n
        }
        CallCameraSettingsButton {
            Layout.alignment: Qt.AlignHCenter
            visible: page.call.video.videoNotice === "cameraDenied" && !page.call.ended && !page.video
            video: page.call.video
            l10n: page.l10n
            simpleMode: page.simpleMode
        }
        CallMicBanner {
            id: micBanner
            Layout.fillWidth: true
            Layout.maximumWidth: 560
            Layout.alignment: Qt.AlignHCenter
            audio: page.call.audio
            l10n: page.l10n
            simpleMode: page.simpleMode
            visible: micBanner.wanted && !page.call.ended
        }
        CallRouteChoices {
            visible: page.routeShown && page.call.audio.routePickerOpen && page.call.audio.canPickRoute
            Layout.fillWidth: true
            audio: page.call.audio
            l10n: page.l10n
        }
        // With the call debugging tools on: the last quality reading and the bitrate step.
        Text {
            objectName: "call-debug-stats"
            visible: text !== ""
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            text: page.call.link.debugStats
            // Fixed-pitch, so the figures keep their places from one reading to the next.
            font.family: "monospace"
            font.pixelSize: Theme.text.bodySmall.pixelSize
            color: Theme.scheme.onSurfaceVariant
        }
    }

    // The name and status: under the portrait on the audio screen, at the top over video.
    Column {
        id: header
        x: page.video ? minimize.x + (minimize.visible ? minimize.width : 0) + 8 : 16
        y: page.video ? 4 : audioColumn.y + headerSlot.y
        width: page.width - x - (page.video ? 8 : 16)
        spacing: 4
        Text {
            objectName: "call-name"
            width: parent.width
            horizontalAlignment: page.video ? Text.AlignLeft : Text.AlignHCenter
            elide: Text.ElideRight
            textFormat: Text.PlainText
            text: page.peerTitle
            color: page.video ? "white" : Theme.scheme.onSurface
            font.pixelSize: page.video ? (page.simpleMode ? 28 : 24) : 34
            font.bold: true
        }
        // The phone line, with the route the sound takes at its end.
        Item {
            visible: !page.video && (page.call.peerPhone.length > 0 || page.routeShown)
            width: parent.width
            height: Math.max(page.call.peerPhone.length > 0 ? phone.implicitHeight : 0,
                             page.routeShown ? routeChip.implicitHeight : 0)
            Text {
                id: phone
                objectName: "call-phone"
                visible: page.call.peerPhone.length > 0
                anchors.left: parent.left
                anchors.right: page.routeShown ? routeChip.left : parent.right
                anchors.rightMargin: page.routeShown ? 8 : 0
                anchors.verticalCenter: parent.verticalCenter
                horizontalAlignment: Text.AlignHCenter
                elide: Text.ElideRight
                textFormat: Text.PlainText
                text: PhoneFormat.bidi(page.call.peerPhone, LayoutMirroring.enabled)
                color: Theme.scheme.onSurfaceVariant
                font.pixelSize: 24
                fontSizeMode: Text.HorizontalFit
                minimumPixelSize: 12
            }
            CallRouteChip {
                id: routeChip
                visible: page.routeShown
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                audio: page.call.audio
                l10n: page.l10n
            }
        }
        CallStatus {
            width: parent.width
            horizontalAlignment: page.video ? Text.AlignLeft : Text.AlignHCenter
            call: page.call
            l10n: page.l10n
            color: page.video ? "white" : Theme.scheme.onSurfaceVariant
            font.pixelSize: page.video ? 22 : 28
            font.weight: Font.Medium
        }
        Column {
            visible: page.video
            width: parent.width
            spacing: 8
            topPadding: 8
            CallVideoNoticeChip {
                width: Math.min(implicitWidth, parent.width)
                call: page.call
                l10n: page.l10n
                overVideo: true
            }
            CallCameraSettingsButton {
                visible: page.call.video.videoNotice === "cameraDenied" && page.video
                video: page.call.video
                l10n: page.l10n
                simpleMode: page.simpleMode
            }
            CallMicBanner {
                id: videoMicBanner
                visible: videoMicBanner.wanted && !page.call.ended
                width: Math.min(parent.width, 560)
                audio: page.call.audio
                l10n: page.l10n
                simpleMode: page.simpleMode
            }
        }
    }

    CallControls {
        id: controls
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.leftMargin: 16
        anchors.rightMargin: 16
        anchors.bottomMargin: 32
        call: page.call
        l10n: page.l10n
        big: page.simpleMode
        labelColor: page.video ? "white" : Theme.scheme.onSurface
    }
}
