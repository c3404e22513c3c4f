import QtQuick
import QtQuick.Window
import Orlind.Base
import Orlind.Design
import Orlind.Controls
import Orlind.Groups
import Orlind.Chats

// A new group, or a channel where the server offers them: the members first,
// then the name and the photo.
Rectangle {
    id: page
    objectName: "new-group-page"
    color: Theme.tokens.scaffoldBackground
    property var args: ({})
    readonly property bool details: controller.step === "details"
    readonly property bool channel: controller.kind === "channel"
    function hex(c) { return c.toString().substring(1) }
    function icon(name, c) { return "image://icon/chats/icons/" + name + "?color=" + hex(c) }
    function counted(base) {
        return controller.selectedCount === 0 ? base
             : base + " \u00b7 " + L10n.live.format("groupSelectedCount", [controller.selectedCount])
    }

    NewGroupController {
        id: controller
        args: page.args
    }

    AppBar {
        id: bar
        anchors.top: parent.top
        width: parent.width
        title: Texts.text(L10n, page.channel ? "gv2NewChannel" : "groupNew")
        leading: [
            BackButton {
                objectName: "group-back"
                visible: page.Window.width < 840 || page.details
                enabled: !controller.busy
                icon.source: page.icon("arrow_back", Theme.scheme.onSurface)
                onClicked: controller.back()
            }
        ]
    }

    Item {
        id: body
        anchors.top: bar.bottom
        anchors.bottom: parent.bottom
        width: Math.min(560, parent.width)
        anchors.horizontalCenter: parent.horizontalCenter

        // ---- members ----
        Item {
            id: members
            anchors.fill: parent
            anchors.margins: 16
            visible: !page.details

            Column {
                id: kindBlock
                width: parent.width
                visible: controller.offered
                height: visible ? implicitHeight : 0
                spacing: 8
                SegmentedButton {
                    objectName: "group-kind"
                    width: parent.width
                    keyPrefix: "group-kind"
                    keys: ["group-kind-chat", "group-kind-channel"]
                    labels: [Texts.text(L10n, "gv2KindChat"), Texts.text(L10n, "gv2KindChannel")]
                    currentIndex: page.channel ? 1 : 0
                    onActivated: (index) => controller.kind = index === 1 ? "channel" : "chat"
                }
                Text {
                    textFormat: Text.PlainText
                    objectName: "group-kind-hint"
                    width: parent.width
                    text: Texts.text(L10n, page.channel ? "gv2KindChannelHint" : "gv2KindChatHint")
                    font: Theme.text.bodySmall
                    color: Theme.scheme.onSurfaceVariant
                    wrapMode: Text.Wrap
                }
            }
            Text {
                id: hint
                objectName: "group-new-hint"
                anchors.top: kindBlock.bottom
                anchors.topMargin: kindBlock.visible ? 12 : 0
                width: parent.width
                text: Texts.text(L10n, "groupNewHint")
                font: Theme.text.bodyMedium
                color: Theme.scheme.onSurfaceVariant
                wrapMode: Text.Wrap
            }
            GroupMemberPicker {
                anchors.top: hint.bottom
                anchors.topMargin: 12
                anchors.bottom: nextButton.top
                anchors.bottomMargin: 12
                width: parent.width
                controller: controller
            }
            FilledButton {
                id: nextButton
                objectName: "group-next"
                anchors.bottom: parent.bottom
                width: parent.width
                enabled: controller.canNext
                text: page.counted(Texts.text(L10n, "groupNext"))
                onClicked: controller.next()
            }
        }

        // ---- details ----
        Flickable {
            anchors.fill: parent
            visible: page.details
            contentHeight: detailColumn.height + 48
            clip: true
            Column {
                id: detailColumn
                x: 24
                y: 24
                width: parent.width - 48
                spacing: 12
                GroupPhotoButton {
                    anchors.horizontalCenter: parent.horizontalCenter
                    size: controller.simple ? 72 : 60
                    groupName: controller.name
                    groupPhoto: controller.photo
                    enabled: !controller.busy
                    text: Texts.text(L10n, "photoChange")
                    onClicked: controller.choosePhoto()
                }
                AppTextField {
                    id: nameField
                    objectName: "group-name"
                    width: parent.width
                    placeholderText: Texts.text(L10n, "groupNameLabel")
                    font: Theme.text.titleLarge
                    maximumLength: 60
                    enabled: !controller.busy
                    inputMethodHints: Qt.ImhNone
                    text: controller.name
                    onTextEdited: controller.name = text
                    onAccepted: if (!controller.busy) controller.create()
                    Text {
                        textFormat: Text.PlainText
                        anchors.right: parent.right
                        anchors.rightMargin: 12
                        anchors.bottom: parent.bottom
                        anchors.bottomMargin: 4
                        text: nameField.length + "/60"
                        font: Theme.text.labelSmall
                        color: Theme.scheme.onSurfaceVariant
                    }
                }
                Text {
                    objectName: "group-name-hint"
                    // It keeps its place once a name is typed, so that the button under it stays put.
                    visible: controller.error.length === 0
                    opacity: controller.name.length === 0 ? 1 : 0
                    width: parent.width
                    text: Texts.text(L10n, "groupNameHint")
                    font: Theme.text.bodySmall
                    color: Theme.scheme.onSurfaceVariant
                }
                Text {
                    textFormat: Text.PlainText
                    objectName: "group-error"
                    visible: controller.error.length > 0
                    width: parent.width
                    text: Texts.text(L10n, controller.error)
                    font: Theme.text.bodySmall
                    color: Theme.scheme.error
                    wrapMode: Text.Wrap
                    maximumLineCount: 3
                    elide: Text.ElideRight
                }
                Text {
                    textFormat: Text.PlainText
                    objectName: "group-size"
                    width: parent.width
                    text: L10n ? L10n.live.format(page.channel ? "gv2SubscriberCount" : "groupMemberCount",
                                                  [controller.sizeCount]) : ""
                    font: Theme.text.bodyMedium
                    color: Theme.scheme.onSurfaceVariant
                }
                FilledButton {
                    objectName: "group-create"
                    width: parent.width
                    enabled: controller.canCreate
                    text: controller.busy ? "" : Texts.text(L10n, "groupCreate")
                    onClicked: controller.create()
                    LoadingIndicator {
                        visible: controller.busy
                        anchors.centerIn: parent
                        width: 20
                        height: 20
                    }
                }
            }
        }
    }
    onDetailsChanged: if (details) nameField.forceActiveFocus()
}
