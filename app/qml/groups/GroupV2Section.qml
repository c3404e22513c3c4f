pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Templates as T
import Orlind.Base
import Orlind.Design
import Orlind.Controls
import Orlind.Groups

// The groups-v2 part of the group info page. A member who is no admin sees
// what kind of group this is; an admin sees and changes its type and
// features. Every change asks the controller; the rows show what the group's
// info says, never a value of their own.
Column {
    id: section
    property string chatId: ""
    signal failed(string key)
    readonly property var v: controller.view
    readonly property bool simple: controller.simple
    readonly property real iconSize: simple ? 28 : 22
    function icon(name, c) {
        const path = name.indexOf("/") >= 0 ? name : "groups/icons/" + name
        return "image://icon/" + path + "?color=" + c.toString().substring(1)
    }
    function t(key) { return Texts.text(L10n, key) }
    // The dialogs' rows go with their dialog: the answers run here.
    function chooseJoin(type) {
        joinDialog.close()
        section.runStep(controller.joinStep(type), () => controller.setJoin(type))
    }
    // A step that asks first goes through the confirmation; one that sends applies at once.
    function runStep(step, apply) {
        if (step.confirm) confirm.ask(step, apply)
        else if (step.send) apply()
    }
    function chooseSlow(seconds) {
        slowDialog.close()
        controller.chooseSlowMode(seconds)
    }

    GroupV2SectionController {
        id: controller
        chatId: section.chatId
        onFailed: (key) => section.failed(key)
    }

    ListTile {
        objectName: "gv2-kind"
        visible: !!section.v.present && !section.v.admin
        width: section.width
        text: section.t(section.v.channel ? "gv2KindChannel" : "gv2KindChat")
        subtitle: section.t(section.v.channel ? "gv2KindChannelHint" : "gv2KindChatHint")
        leading: Component {
            SquareIconAvatar {
                halfSide: section.iconSize
                iconSource: section.icon(section.v.channel ? "campaign" : "forum", Theme.scheme.onPrimaryContainer)
            }
        }
    }

    Column {
        id: admin
        objectName: "gv2-section"
        visible: !!section.v.present && !!section.v.admin
        width: section.width
        readonly property bool free: !controller.busy

        Text {
            textFormat: Text.PlainText
            objectName: "gv2-settings-title"
            x: 16
            topPadding: 12
            bottomPadding: 4
            text: section.t("gv2SettingsTitle")
            font: Theme.text.titleSmall
            color: Theme.scheme.primary
        }
        GroupV2SwitchRow {
            visible: !!section.v.showMode
            width: parent.width
            key: "gv2-mode"
            iconSize: section.iconSize
            iconName: section.v.channel ? "campaign" : "forum"
            text: section.t("gv2ModeChannel")
            subtitle: section.t(section.v.channel ? "gv2ModeChannelOnHint" : "gv2KindChatHint")
            on: !!section.v.channel
            enabled: admin.free
            onFlipped: (value) => confirm.ask(controller.modeStep(value), () => controller.setMode(value))
        }
        GroupV2SwitchRow {
            width: parent.width
            key: "gv2-topics"
            iconSize: section.iconSize
            iconName: "topic"
            text: section.t("gv2Topics")
            subtitle: section.simple ? "" : section.t("gv2TopicsHint")
            on: !!section.v.topicsOn
            enabled: admin.free
            onFlipped: (value) => {
                const step = controller.topicsStep(value)
                if (step.confirm) confirm.ask(step, () => controller.setTopicsOn(value))
                else controller.setTopicsOn(value)
            }
        }
        ListTile {
            objectName: "gv2-edit-topics"
            visible: !!section.v.topicsOn
            width: parent.width
            enabled: admin.free
            text: section.t("gv2EditTopics")
            subtitle: Texts.oneLine(section.v.topicsText || "")
            leading: Component { Image { source: section.icon("chats/icons/edit", Theme.scheme.onSurfaceVariant); width: section.iconSize; height: section.iconSize; sourceSize.width: width; sourceSize.height: height } }
            onClicked: editor.open()
        }
        ListTile {
            objectName: "gv2-join"
            width: parent.width
            enabled: admin.free
            text: section.t("gv2JoinType")
            subtitle: section.t(section.v.joinOpen ? "gv2JoinOpen" : "gv2JoinAdmission")
            leading: Component { Image { source: section.icon(section.v.joinOpen ? "public" : "how_to_reg", Theme.scheme.onSurfaceVariant); width: section.iconSize; height: section.iconSize; sourceSize.width: width; sourceSize.height: height } }
            onClicked: { joinDialog.rows = controller.joinChoices(); joinDialog.open() }
        }
        Item {
            visible: !!section.v.joinOpen
            width: parent.width
            height: badge.height + 8
            Rectangle {
                id: badge
                objectName: "gv2-public-badge"
                x: 16
                width: parent.width - 32
                height: badgeRow.implicitHeight + 16
                radius: 12
                color: Theme.scheme.errorContainer
                Row {
                    id: badgeRow
                    x: 12
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 8
                    Image {
                        anchors.verticalCenter: parent.verticalCenter
                        width: 18
                        height: 18
                        sourceSize.width: 18; sourceSize.height: 18
                        source: section.icon("warning", Theme.scheme.onErrorContainer)
                    }
                    Text {
                        textFormat: Text.PlainText
                        width: badge.width - 24 - 26
                        anchors.verticalCenter: parent.verticalCenter
                        text: section.t("gv2PublicBadge")
                        wrapMode: Text.Wrap
                        font: Theme.text.bodyMedium
                        color: Theme.scheme.onErrorContainer
                    }
                }
            }
        }
        GroupV2SwitchRow {
            width: parent.width
            key: "gv2-history"
            iconSize: section.iconSize
            iconName: "chats/icons/history"
            text: section.t("gv2History")
            subtitle: section.simple ? "" : section.t("gv2HistoryHint")
            on: !!section.v.historyForNew
            enabled: admin.free
            onFlipped: (value) => controller.setFlag("historyForNew", value)
        }
        GroupV2SwitchRow {
            visible: !!section.v.channel
            width: parent.width
            key: "gv2-comments"
            iconSize: section.iconSize
            iconName: "chats/icons/chat_bubble"
            text: section.t("gv2Comments")
            on: !!section.v.commentsOn
            enabled: admin.free
            onFlipped: (value) => controller.setFlag("commentsOn", value)
        }
        GroupV2SwitchRow {
            visible: !!section.v.channel
            width: parent.width
            key: "gv2-sign"
            iconSize: section.iconSize
            iconName: "chats/icons/edit_outlined"
            text: section.t("gv2SignPosts")
            subtitle: section.simple ? "" : section.t("gv2SignPostsHint")
            on: !!section.v.signPosts
            enabled: admin.free
            onFlipped: (value) => controller.setFlag("signPosts", value)
        }
        GroupV2SwitchRow {
            visible: !!section.v.channel
            width: parent.width
            key: "gv2-views"
            iconSize: section.iconSize
            iconName: "visibility"
            text: section.t("gv2Views")
            subtitle: section.t("gv2ViewsHint")
            on: !!section.v.viewsOn
            enabled: admin.free
            onFlipped: (value) => controller.setFlag("viewsOn", value)
        }
        ListTile {
            objectName: "gv2-slow"
            width: parent.width
            enabled: admin.free
            text: section.t("gv2SlowMode")
            subtitle: section.v.slowText || ""
            leading: Component { Image { source: section.icon("chats/icons/timer", Theme.scheme.onSurfaceVariant); width: section.iconSize; height: section.iconSize; sourceSize.width: width; sourceSize.height: height } }
            onClicked: { slowDialog.rows = controller.slowChoices(); slowDialog.open() }
        }
        ListTile {
            objectName: "gv2-palette"
            width: parent.width
            enabled: admin.free
            text: section.t("gv2Reactions")
            subtitle: Texts.oneLine(section.v.paletteText || "")
            leading: Component { Image { source: section.icon("chats/icons/add_reaction", Theme.scheme.onSurfaceVariant); width: section.iconSize; height: section.iconSize; sourceSize.width: width; sourceSize.height: height } }
            onClicked: palette.ask(controller.paletteStart())
        }
    }

    GroupV2Confirm { id: confirm }

    AppDialog {
        id: joinDialog
        objectName: "gv2-join-dialog"
        title: section.t("gv2JoinType")
        width: 400
        property var rows: []
        contentItem: Column {
            Repeater {
                model: joinDialog.rows
                delegate: IconListTile {
                    required property var modelData
                    objectName: "gv2-join-" + modelData.type
                    width: parent ? parent.width : 0
                    text: section.t(modelData.titleKey)
                    subtitle: section.t(modelData.hintKey)
                    iconSource: section.icon(modelData.icon, Theme.scheme.onSurfaceVariant)
                    trailing: modelData.checked ? checkMark : null
                    onClicked: section.chooseJoin(modelData.type)
                }
            }
        }
    }

    AppDialog {
        id: slowDialog
        objectName: "gv2-slow-dialog"
        title: section.t("gv2SlowMode")
        width: 400
        property var rows: []
        contentItem: Column {
            spacing: 4
            Text {
                textFormat: Text.PlainText
                width: parent.width
                bottomPadding: 8
                text: section.t("gv2SlowModeHint")
                wrapMode: Text.Wrap
                font: Theme.text.bodyMedium
                color: Theme.scheme.onSurfaceVariant
            }
            Repeater {
                model: slowDialog.rows
                delegate: ListTile {
                    required property var modelData
                    objectName: "gv2-slow-" + modelData.seconds
                    width: parent ? parent.width : 0
                    text: modelData.text
                    trailing: modelData.checked ? checkMark : null
                    onClicked: section.chooseSlow(modelData.seconds)
                }
            }
        }
    }

    Component {
        id: checkMark
        Image { objectName: "gv2-checked"; width: 24; height: 24; sourceSize.width: 24; sourceSize.height: 24; source: section.icon("check", Theme.scheme.primary) }
    }

    GroupPaletteDialog {
        id: palette
        controller: controller
        onSaved: (list) => controller.setPalette(list)
    }

    // The topic editor covers the window above the page it was opened from.
    T.Popup {
        id: editor
        parent: T.Overlay.overlay
        width: parent ? parent.width : 0
        height: parent ? parent.height : 0
        padding: 0
        modal: true
        closePolicy: T.Popup.CloseOnEscape
        background: null
        contentItem: ComponentSlot {
            active: editor.visible
            fill: true
            component: TopicEditorPage {
                chatId: section.chatId
                onFinished: editor.close()
            }
        }
    }
}
