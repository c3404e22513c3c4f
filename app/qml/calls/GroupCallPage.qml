pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import Orlind.Base
import Orlind.Design
import Orlind.Calls
import Orlind.Controls

// The full-window page of a running group call: the group and how the call stands, the
// microphone and camera notices, the stage of tiles and the microphone, camera and leave
// controls. Everything comes from the call's view model; minimising is the host's.
Item {
    id: page
    required property GroupCallViewModel call
    property bool motion: true
    // What a feature above the calls shows between the notices and the stage (the meeting
    // assistants' strip, given by the root view through the host), given the page's
    // `simple`; it takes room only while it shows. None, nothing shows there.
    property Component assistantsStrip: null
    // What lies over an AI expert's tile (see GroupCallGrid).
    property Component expertLayer: null
    readonly property bool simple: page.call.simpleMode
    readonly property real controlSize: page.simple ? 84 : 72
    function t(key) { return Texts.text(L10n, key) }
    // "Waiting for others…", else the number in the call and, before it connects, "Connecting…".
    function statusLine() {
        const n = page.call.participants
        if (n <= 1) return page.t("groupCallWaiting")
        const inCall = L10n ? L10n.live.format("groupCallInCall", [n]) : ""
        return inCall + " · " + (page.call.connected ? "" : page.t("callConnecting"))
    }
    signal minimize()
    objectName: "group-call-page"
    visible: page.call.present

    Rectangle {
        anchors.fill: parent
        gradient: Gradient {
            GradientStop { position: 0; color: Theme.scheme.primaryContainer }
            GradientStop { position: 1; color: Theme.scheme.surface }
        }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 8
            Layout.rightMargin: 16
            Layout.topMargin: 8
            spacing: 8
            IconButton {
                id: minimizeButton
                objectName: "group-call-minimize"
                icon.width: page.simple ? 32 : 28
                icon.height: page.simple ? 32 : 28
                iconRotation: 90  // a downward chevron: the call goes down behind the chats
                icon.source: "image://icon/chats/icons/chevron_right?color=" + Theme.scheme.onSurface.toString().substring(1)
                Accessible.name: page.t("callMinimize")
                AppToolTip { visible: minimizeButton.hovered; text: page.t("callMinimize") }
                onClicked: page.minimize()
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 2
                Text {
                    objectName: "group-call-name"
                    Layout.fillWidth: true
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    text: page.call.groupName
                    color: Theme.scheme.onSurface
                    font.family: Theme.text.titleLarge.family
                    font.pixelSize: Theme.text.titleLarge.pixelSize
                    font.bold: true
                }
                // The status, and once connected the running call time right after it.
                Item {
                    Layout.fillWidth: true
                    implicitHeight: statusText.implicitHeight
                    Text {
                        id: statusText
                        objectName: "group-call-status"
                        width: Math.min(implicitWidth, parent.width - (timer.visible ? timer.implicitWidth : 0))
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        maximumLineCount: 1
                        text: page.statusLine()
                        color: Theme.scheme.onSurfaceVariant
                        font: Theme.text.bodyMedium
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text + (timer.visible ? timer.text : "")
                    }
                    CallTimerText {
                        id: timer
                        objectName: "group-call-timer"
                        x: statusText.width
                        visible: page.call.participants > 1 && page.call.connected
                        start: page.call.connectedAtMs
                        clock: page.call
                        color: Theme.scheme.onSurfaceVariant
                        font: Theme.text.bodyMedium
                    }
                }
            }
        }

        GroupCallNotice {
            objectName: "group-call-mic-refused"
            visible: page.call.micFailed
            Layout.fillWidth: true
            Layout.leftMargin: 12
            Layout.rightMargin: 12
            Layout.topMargin: 8
            iconName: "mic_off"
            // What happened; this desktop has no settings page to send the person to.
            text: page.call.micFailure === "refused" ? page.t("groupCallMicRefused")
                : page.call.micFailure === "missing" ? page.t("groupCallMicMissing")
                : page.t("groupCallMicFailing")
            FilledButton {
                objectName: "group-call-mic-retry"
                text: page.t("retry")
                onClicked: page.call.retryMic()
            }
        }
        GroupCallNotice {
            objectName: "group-call-no-speaker"
            visible: page.call.noSpeaker
            Layout.fillWidth: true
            Layout.leftMargin: 12
            Layout.rightMargin: 12
            Layout.topMargin: 8
            iconFolder: "chats/icons"
            iconName: "volume_off"
            text: page.t("callNoSpeaker")
        }
        GroupCallNotice {
            objectName: "group-call-camera-error"
            visible: page.call.cameraError !== ""
            Layout.fillWidth: true
            Layout.leftMargin: 12
            Layout.rightMargin: 12
            Layout.topMargin: 8
            iconName: "videocam_off"
            text: page.call.cameraError === "denied" ? page.t("callCameraDeniedDesktop") : page.t("callNoCamera")
        }

        Item {
            readonly property bool shown: strip.item !== null && strip.item.visible
            Layout.fillWidth: true
            Layout.leftMargin: 12
            Layout.rightMargin: 12
            Layout.topMargin: shown ? 8 : 0
            Layout.preferredHeight: shown ? strip.item.implicitHeight : 0
            RowPart {
                id: strip
                width: parent.width
                height: parent.height
                fill: true
                active: page.assistantsStrip !== null
                component: page.assistantsStrip
            }
            Binding { target: strip.item; property: "simple"; value: page.simple; when: strip.item !== null }
        }

        GroupCallGrid {
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.margins: 12
            call: page.call
            motion: page.motion
            expertLayer: page.expertLayer
        }

        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 16
            Layout.rightMargin: 16
            Layout.topMargin: 8
            Layout.bottomMargin: 24
            spacing: 8
            Item { Layout.fillWidth: true }
            GroupCallControl {
                objectName: "group-call-mic"
                Layout.maximumWidth: implicitWidth
                Layout.fillWidth: true
                diameter: page.controlSize
                checkable: false
                checked: !page.call.micOn
                text: page.call.micOn ? page.t("callMute") : page.t("callUnmute")
                fill: page.call.micOn ? Theme.scheme.primary : Theme.scheme.inverseSurface
                glyph: page.call.micOn ? Theme.scheme.onPrimary : Theme.scheme.onInverseSurface
                glyphSource: page.call.micOn ? "chats/icons/mic" : "calls/icons/mic_off"
                Accessible.checkable: true
                onClicked: page.call.toggleMic()
            }
            Item { Layout.fillWidth: true }
            GroupCallControl {
                objectName: "group-call-camera"
                Layout.maximumWidth: implicitWidth
                Layout.fillWidth: true
                diameter: page.controlSize
                checked: page.call.cameraOn
                text: page.call.cameraOn ? page.t("callCameraStop") : page.t("callCameraStart")
                fill: page.call.cameraOn ? Theme.scheme.primary : Theme.scheme.inverseSurface
                glyph: page.call.cameraOn ? Theme.scheme.onPrimary : Theme.scheme.onInverseSurface
                glyphSource: page.call.cameraOn ? "chats/icons/videocam" : "calls/icons/videocam_off"
                Accessible.checkable: true
                onClicked: page.call.cameraPressed()
            }
            Item { Layout.fillWidth: true }
            GroupCallControl {
                objectName: "group-call-leave"
                Layout.maximumWidth: implicitWidth
                Layout.fillWidth: true
                diameter: page.controlSize
                text: page.t("groupCallLeave")
                fill: Theme.chat.callDecline
                glyph: "white"
                glyphSource: "calls/icons/call_end"
                onClicked: page.call.leave()
            }
            Item { Layout.fillWidth: true }
        }
    }
}
