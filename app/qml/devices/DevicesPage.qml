pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T
import Orlind.Base
import Orlind.Design
import Orlind.Controls
import Orlind.Devices

// The account's devices: this one first, then the others, each of which can
// be signed out.
Rectangle {
    id: page
    color: Theme.tokens.scaffoldBackground
    property var args: ({})
    readonly property bool simple: AppWide.settings ? AppWide.settings.simpleMode : false
    function hex(c) { return c.toString().substring(1) }

    DevicesPageController {
        id: controller
        localeName: L10n ? L10n.localeName : "en"
        onSnack: function(key, name) {
            snack.text = L10n ? L10n.live.format(key, key === "deviceRevoked" ? [name] : []) : ""
            snack.open()
        }
    }

    AppBar {
        id: bar
        anchors.top: parent.top
        width: parent.width
        title: Texts.text(L10n, "devices")
        leading: [
            BackButton {
                objectName: "devices-back"
                onClicked: controller.back()
            }
        ]
    }

    Item {
        anchors.top: bar.bottom
        anchors.bottom: parent.bottom
        width: parent.width

        Column {
            objectName: "devices-failed"
            visible: controller.failed && !controller.hasList
            anchors.centerIn: parent
            spacing: 16
            Text {
                anchors.horizontalCenter: parent.horizontalCenter
                text: Texts.text(L10n, "devicesLoadFailed")
                font: Theme.text.bodyLarge
                color: Theme.scheme.onSurface
            }
            OutlinedButton {
                objectName: "devices-retry"
                anchors.horizontalCenter: parent.horizontalCenter
                text: Texts.text(L10n, "retry")
                onClicked: controller.load()
            }
        }
        Spinner {
            visible: !controller.failed && !controller.hasList
            anchors.centerIn: parent
            size: 36
            stroke: 3
        }

        ListView {
            id: list
            objectName: "devices-list"
            visible: controller.hasList
            x: (parent.width - width) / 2
            width: Math.min(640, parent.width)
            height: parent.height
            clip: true
            model: controller.devices
            // Pulling past the top loads again.
            onDragEnded: if (contentY < -64) controller.load()
            // From their own files: the list makes its header and footer in a context of
            // their own, where a bound inline component cannot be instantiated.
            header: Qt.createComponent("DevicesListHeader.qml", Component.PreferSynchronous, list)
            footer: Qt.createComponent("DevicesListFooter.qml", Component.PreferSynchronous, list)
            delegate: Item {
                id: tile
                required property var model
                objectName: "device-" + tile.model.id
                width: list.width
                height: Math.max(page.simple ? 80 : 64, texts.implicitHeight + 16)
                readonly property color iconColor: tile.model.current ? Theme.scheme.primary : Theme.scheme.onSurfaceVariant
                Image {
                    id: icon
                    x: 16
                    anchors.verticalCenter: parent.verticalCenter
                    readonly property int size: page.simple ? 32 : 24
                    width: size; height: size
                    sourceSize.width: size
                    sourceSize.height: size
                    source: "image://icon/devices/icons/" + (tile.model.phone ? "phone" : "computer")
                            + "?color=" + page.hex(tile.iconColor)
                }
                Column {
                    id: texts
                    anchors.left: icon.right
                    anchors.leftMargin: 16
                    anchors.right: trailing.left
                    anchors.rightMargin: 8
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 2
                    Text {
                        textFormat: Text.PlainText
                        width: parent.width
                        text: tile.model.name
                        font: page.simple ? Theme.text.titleLarge : Theme.text.bodyLarge
                        color: Theme.scheme.onSurface
                        elide: Text.ElideRight
                        maximumLineCount: 1
                    }
                    WholeWords {
                        maxWidth: parent.width
                        text: tile.model.current ? Texts.text(L10n, "deviceThis")
                              : tile.model.time.length === 0 ? Texts.text(L10n, "deviceNeverSeen")
                              : (L10n ? L10n.live.format("deviceLinkedAt", [tile.model.time]) : "")
                        color: tile.model.current ? Theme.scheme.primary : Theme.scheme.onSurfaceVariant
                        font.weight: tile.model.current ? Font.DemiBold : Font.Normal
                    }
                }
                Item {
                    id: trailing
                    anchors.right: parent.right
                    anchors.rightMargin: 8
                    anchors.verticalCenter: parent.verticalCenter
                    width: tile.model.current ? 0 : (tile.model.busy ? 40 : revokeLoader.width)
                    height: 40
                    Spinner {
                        visible: tile.model.busy
                        anchors.centerIn: parent
                        size: 24
                        stroke: 2
                    }
                    // The button of the mode, from its own file: a bound inline component
                    // cannot be loaded by a Loader.
                    Loader {
                        id: revokeLoader
                        anchors.right: parent.right
                        anchors.verticalCenter: parent.verticalCenter
                        active: !tile.model.current && !tile.model.busy
                        source: page.simple ? "DeviceRevokeText.qml" : "DeviceRevokeIcon.qml"
                        onLoaded: item.objectName = "revoke-" + tile.model.id
                    }
                    Connections {
                        target: revokeLoader.item as T.AbstractButton
                        function onClicked() { confirm.ask(tile.model.id, tile.model.name) }
                    }
                }
            }
        }
    }

    AppDialog {
        id: confirm
        property var deviceId: 0
        property string deviceName: ""
        function ask(id, name) { deviceId = id; deviceName = name; open() }
        title: L10n ? L10n.live.format("deviceRevokeTitle", [deviceName]) : ""
        width: Math.min(page.width - 48, 400)
        closePolicy: T.Popup.CloseOnEscape | T.Popup.CloseOnPressOutside
        contentItem: Text {
            objectName: "revoke-dialog"
            text: Texts.text(L10n, "deviceRevokeText")
            font: Theme.text.bodyMedium
            color: Theme.scheme.onSurfaceVariant
            wrapMode: Text.Wrap
        }
        footer: Row {
            layoutDirection: Qt.RightToLeft
            spacing: 8
            padding: 16
            FilledButton {
                id: revokeButton
                objectName: "revoke-confirm"
                text: Texts.text(L10n, "deviceRevoke")
                background: Rectangle { radius: height / 2; color: Theme.scheme.error }
                contentItem: Text {
                    textFormat: Text.PlainText
                    text: revokeButton.text
                    font: revokeButton.font
                    color: Theme.scheme.onError
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                }
                onClicked: { confirm.close(); controller.revoke(confirm.deviceId, confirm.deviceName) }
            }
            TextButton {
                text: Texts.text(L10n, "cancel")
                onClicked: confirm.close()
            }
        }
    }

    SnackBar {
        id: snack
        Timer { running: snack.visible; interval: 3000; onTriggered: snack.close() }
    }
}
