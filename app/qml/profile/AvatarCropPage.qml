import QtQuick
import QtQuick.Templates as T
import Orlind.Base
import Orlind.Design
import Orlind.Profile

// The avatar crop page: the picture behind a rounded-square window, moved by
// the finger, zoomed by a pinch, the wheel or the slider; Done gives the
// chosen square as PNG bytes through `closed`, Cancel gives undefined.
Rectangle {
    id: page
    objectName: "avatar-crop-page"
    property alias bytes: crop.bytes
    property alias side: crop.side
    // Once per page: the PNG bytes, or undefined.
    signal closed(var png)
    readonly property color scrim: Theme.scheme.scrim.a > 0 ? Theme.scheme.scrim : "black"
    readonly property bool failed: crop.failed
    function t(key) { return L10n && typeof L10n[key] === "string" ? L10n[key] : "" }
    function icon(name) { return "image://icon/profile/icons/" + name + "?color=ffffff" }
    property bool ended: false
    function end(png) {
        if (ended) return
        ended = true
        crop.close()
        closed(png)
    }
    color: scrim
    // Taps and wheels never reach the screens below.
    MouseArea { anchors.fill: parent; acceptedButtons: Qt.AllButtons; onWheel: (w) => w.accepted = true }

    AvatarCropController {
        id: crop
        onFinished: (png) => page.end(png)
    }
    Component.onDestruction: crop.close()

    Rectangle {
        id: bar
        objectName: "avatar-crop-bar"
        anchors { left: parent.left; right: parent.right; top: parent.top }
        height: Theme.tokens.appBarHeight
        color: page.scrim
        Text {
            objectName: "avatar-crop-title"
            anchors { left: parent.left; right: parent.right; leftMargin: 16; rightMargin: 16; verticalCenter: parent.verticalCenter }
            text: page.t("avatarCropTitle")
            font: Theme.tokens.appBarTitle
            color: "white"
            elide: Text.ElideRight
        }
    }

    Item {
        id: area
        anchors { left: parent.left; right: parent.right; top: bar.bottom; bottom: controls.top }
        readonly property real side: crop.layout(width, height)
        readonly property rect viewport: Qt.rect((width - side) / 2, (height - side) / 2, side, side)
        function local(p) { return Qt.point(p.x - viewport.x, p.y - viewport.y) }

        Text {
            objectName: "avatar-crop-failed"
            visible: crop.failed
            anchors.centerIn: parent
            width: Math.min(parent.width - 48, 420)
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            text: page.t("photoFailed")
            font: Theme.text.bodyLarge
            color: "white"
        }
        Item {
            objectName: "avatar-crop-progress"
            visible: !crop.failed && !crop.hasImage
            anchors.centerIn: parent
            width: 36; height: 36
            Rectangle {
                anchors.fill: parent
                radius: width / 2
                color: "transparent"
                border.width: 3
                border.color: Design.alpha("white", 0.3)
            }
            Rectangle {
                width: 8; height: 8; radius: 4
                color: "white"
                x: parent.width / 2 - 4
                y: -2
            }
            RotationAnimation on rotation { from: 0; to: 360; duration: 900; loops: Animation.Infinite; running: page.parent.visible }
        }
        AvatarCropView {
            id: view
            objectName: "avatar-crop-area"
            visible: !crop.failed && crop.hasImage
            anchors.fill: parent
            controller: crop
            viewportRect: area.viewport
            dimColor: Design.alpha(page.scrim, 0.65)
            outlineColor: Design.alpha("white", 0.9)
            Accessible.role: Accessible.Graphic
            Accessible.name: page.t("avatarCropHint")

            PinchHandler {
                id: pinch
                target: null
                onActiveChanged: if (active) crop.gestureStarted(area.local(centroid.position), scale)
                onScaleChanged: if (active) crop.gestureUpdated(scale, area.local(centroid.position))
                onCentroidChanged: if (active) crop.gestureUpdated(scale, area.local(centroid.position))
            }
            DragHandler {
                id: drag
                objectName: "avatar-crop-drag"
                target: null
                enabled: !pinch.active
                onActiveChanged: if (active) crop.gestureStarted(area.local(centroid.position), 1)
                onCentroidChanged: if (active) crop.gestureUpdated(1, area.local(centroid.position))
            }
            WheelHandler {
                target: null
                onWheel: (event) => crop.wheel(area.local(point.position), -event.pixelDelta.y !== 0
                                               ? -event.pixelDelta.y : -event.angleDelta.y / 120 * 40)
            }
        }
    }

    Column {
        id: controls
        anchors { left: parent.left; right: parent.right; bottom: parent.bottom; margins: 16 }
        spacing: 12
        Text {
            objectName: "avatar-crop-hint"
            visible: !crop.failed
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            text: page.t("avatarCropHint")
            font: Theme.text.bodyMedium
            color: Design.alpha("white", 0.8)
        }
        Row {
            visible: !crop.failed
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: 8
            Image {
                anchors.verticalCenter: parent.verticalCenter
                width: 24; height: 24
                sourceSize.width: 24; sourceSize.height: 24
                source: page.icon("zoom_out")
            }
            T.Slider {
                id: slider
                objectName: "avatar-crop-zoom"
                width: Math.min(controls.width - 80, 360)
                height: 40
                from: 1.0
                to: 6.0
                value: 1.0
                enabled: crop.hasImage
                onMoved: crop.setSliderZoom(value)
                // Pinches and the wheel move the slider too; the person's own drag wins.
                Connections {
                    target: crop
                    function onCropChanged() { if (!slider.pressed) slider.value = crop.zoom }
                }
                Accessible.name: page.t("avatarCropZoom")
                background: Rectangle {
                    x: slider.leftPadding
                    y: slider.topPadding + slider.availableHeight / 2 - height / 2
                    width: slider.availableWidth
                    height: 4
                    radius: 2
                    color: Design.alpha("white", 0.3)
                    Rectangle {
                        width: slider.visualPosition * parent.width
                        height: parent.height
                        radius: 2
                        color: "white"
                    }
                }
                handle: Rectangle {
                    x: slider.leftPadding + slider.visualPosition * (slider.availableWidth - width)
                    y: slider.topPadding + slider.availableHeight / 2 - height / 2
                    width: 20; height: 20; radius: 10
                    color: "white"
                    opacity: slider.enabled ? 1 : 0.38
                }
            }
            Image {
                anchors.verticalCenter: parent.verticalCenter
                width: 24; height: 24
                sourceSize.width: 24; sourceSize.height: 24
                source: page.icon("zoom_in")
            }
        }
        Row {
            id: buttons
            width: parent.width
            spacing: 12
            readonly property real each: (width - spacing) / 2
            T.Button {
                id: cancel
                objectName: "avatar-crop-cancel"
                width: buttons.each
                implicitHeight: Theme.tokens.buttonHeight
                text: page.t("cancel")
                font: Theme.tokens.buttonText
                onClicked: page.end(undefined)
                contentItem: Text {
                    textFormat: Text.PlainText
                    text: cancel.text
                    font: cancel.font
                    color: "white"
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                    elide: Text.ElideRight
                }
                background: Rectangle {
                    radius: height / 2
                    color: cancel.pressed ? Design.alpha("white", 0.12) : "transparent"
                    border.width: 1
                    border.color: "white"
                }
            }
            T.Button {
                id: done
                objectName: "avatar-crop-done"
                width: buttons.each
                implicitHeight: Theme.tokens.buttonHeight
                text: page.t("done")
                font: Theme.tokens.buttonText
                enabled: crop.canFinish
                opacity: enabled ? 1 : 0.38
                onClicked: crop.done()
                contentItem: Text {
                    textFormat: Text.PlainText
                    text: done.text
                    font: done.font
                    color: Theme.scheme.onPrimary
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                    elide: Text.ElideRight
                }
                background: Rectangle {
                    radius: height / 2
                    color: done.pressed ? Qt.darker(Theme.scheme.primary, 1.1) : Theme.scheme.primary
                }
            }
        }
    }
}
