pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Orlind.Base
import Orlind.Design
import Orlind.Controls
import Orlind.Update

// The card above the chat list that announces a newer release and starts its update.
// It takes no space where this build cannot update itself.
Rectangle {
    id: banner
    objectName: "update-banner"
    property AppUpdateModel update: AppUpdateModel {}
    function t(key) { return Texts.text(L10n, key) }

    visible: update.bannerShown
    implicitHeight: visible ? body.implicitHeight + 24 + (bar.visible ? bar.height + 8 : 0) : 0
    radius: 16
    color: Theme.scheme.secondaryContainer

    readonly property string line: update.failureKey.length > 0 ? t(update.failureKey)
        : update.phase === "downloading" && L10n
            ? L10n.live.format("updateDownloading", [L10n.live.format("updateSizeMb", [update.receivedMb]),
                                                      L10n.live.format("updateSizeMb", [update.sizeMb])])
        : update.required ? update.version + " · " + t("updateRequiredText")
        : update.version

    MouseArea {
        anchors.fill: parent
        enabled: !banner.update.busy
        onClicked: banner.update.updateNow()
    }
    Row {
        id: body
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: 12
        spacing: 12
        Image {
            anchors.verticalCenter: parent.verticalCenter
            width: 24
            height: 24
            sourceSize.width: 24
            sourceSize.height: 24
            source: "image://icon/update/icons/system_update?color=" + Theme.scheme.onSecondaryContainer.toString().substring(1)
        }
        Column {
            anchors.verticalCenter: parent.verticalCenter
            width: body.width - 36 - actions.width - body.spacing
            Text {
                width: parent.width
                textFormat: Text.PlainText
                elide: Text.ElideRight
                maximumLineCount: 1
                text: banner.t(banner.update.required ? "updateBannerRequiredTitle" : "updateBannerTitle")
                font.family: Theme.text.bodyLarge.family
                font.pixelSize: Theme.text.bodyLarge.pixelSize
                font.bold: true
                color: Theme.scheme.onSecondaryContainer
            }
            Text {
                objectName: banner.update.failureKey.length > 0 ? "update-banner-failed" : "update-banner-line"
                width: parent.width
                textFormat: Text.PlainText
                elide: Text.ElideRight
                maximumLineCount: 1
                text: banner.line
                font.family: Theme.text.bodySmall.family
                font.pixelSize: 12
                color: banner.update.failureKey.length > 0 ? Theme.scheme.error : Theme.scheme.onSecondaryContainer
            }
        }
        Row {
            id: actions
            anchors.verticalCenter: parent.verticalCenter
            TextButton {
                objectName: "update-banner-open"
                visible: !banner.update.busy
                text: banner.t(banner.update.failureKey.length > 0 ? "updateRetry" : "updateNow")
                onClicked: banner.update.updateNow()
            }
            IconButton {
                id: later
                objectName: "update-banner-later"
                visible: !banner.update.busy && !banner.update.demanded
                icon.source: "image://icon/chats/icons/close?color=" + Theme.scheme.onSecondaryContainer.toString().substring(1)
                onClicked: banner.update.dismiss()
                AppToolTip { visible: later.hovered; text: banner.t("updateLater") }
            }
        }
    }
    ProgressBar {
        id: bar
        objectName: "update-banner-progress"
        visible: banner.update.busy
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 12
        height: 2
        indeterminate: banner.update.phase === "checking"
        value: banner.update.progress
    }
}
