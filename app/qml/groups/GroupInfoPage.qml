pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Templates as T
import Orlind.Base
import Orlind.Design
import Orlind.Controls
import Orlind.Groups
import Orlind.Profile
import Orlind.Chats
import Orlind.Safety

// A group's details and management: photo, name, size, description, the
// admin entries, the members, privacy, and leaving, deleting or reporting.
Rectangle {
    id: page
    objectName: "group-info-page"
    color: Theme.tokens.scaffoldBackground
    property var args: ({})
    readonly property var v: controller.view
    readonly property bool loaded: controller.state === "loaded"
    readonly property bool simple: controller.simple
    readonly property int iconSize: simple ? 28 : 22
    function hex(c) { return c.toString().substring(1) }
    function icon(name, c) { return "image://icon/chats/icons/" + name + "?color=" + hex(c) }
    function t(key) { return Texts.text(L10n, key) }
    function fmt(key, args) { return L10n ? L10n.live.format(key, args) : "" }
    function showSnack(key) { snack.objectName = key === "gv2AdminLimit" ? "gv2-admin-limit" : "group-snack"; snack.text = t(key); snack.open() }

    // The own profile, for the own row's avatar.
    MyProfileController { id: own }
    GroupInfoController {
        id: controller
        args: page.args
        onFailed: (key) => page.showSnack(key)
    }

    AppBar {
        id: bar
        anchors.top: parent.top
        width: parent.width
        title: page.t("groupInfoTitle")
        leading: [
            BackButton {
                objectName: "group-info-back"
                onClicked: controller.back()
            }
        ]
        actions: [
            IconButton {
                id: editButton
                objectName: "group-edit"
                visible: page.loaded && !!page.v.canEdit
                enabled: !controller.busy
                icon.source: page.icon("edit", Theme.scheme.onSurface)
                Accessible.name: page.t("groupEdit")
                AppToolTip { visible: editButton.hovered; text: editButton.Accessible.name }
                onClicked: editDialog.ask()
            }
        ]
    }

    LoadingIndicator {
        visible: controller.state === "loading"
        anchors.centerIn: parent
    }

    Column {
        visible: controller.state === "failed"
        anchors.centerIn: parent
        spacing: 16
        Text {
            objectName: "group-info-failed"
            anchors.horizontalCenter: parent.horizontalCenter
            width: Math.min(page.width - 48, 360)
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: page.t("groupActionFailed")
            font: Theme.text.bodyLarge
            color: Theme.scheme.onSurface
        }
        OutlinedButton {
            objectName: "group-info-retry"
            anchors.horizontalCenter: parent.horizontalCenter
            text: page.t("retry")
            onClicked: controller.retry()
        }
    }

    Flickable {
        id: list
        objectName: "group-info-list"
        visible: page.loaded
        anchors.top: bar.bottom
        anchors.bottom: parent.bottom
        width: Math.min(640, parent.width)
        anchors.horizontalCenter: parent.horizontalCenter
        contentHeight: body.implicitHeight + 32
        clip: true

        Column {
            id: body
            width: list.width
            topPadding: 16

            GroupPhotoButton {
                objectName: "group-info-photo"
                anchors.horizontalCenter: parent.horizontalCenter
                groupName: page.v.name || ""
                groupPhoto: page.v.photo || ""
                size: page.simple ? 64 : 52
                enabled: !!page.v.canEdit && !controller.busy
                text: page.t("photoChange")
                onClicked: controller.choosePhoto()
            }
            Item { width: 1; height: 12 }
            Text {
                objectName: "group-info-name"
                width: parent.width - 32
                x: 16
                horizontalAlignment: Text.AlignHCenter
                text: page.v.name || ""
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font: Theme.text.headlineSmall
                color: Theme.scheme.onSurface
            }
            Text {
                textFormat: Text.PlainText
                objectName: "group-info-count"
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                text: page.v.countKey ? page.fmt(page.v.countKey, [page.v.count]) : ""
                font: Theme.text.bodyMedium
                color: Theme.scheme.onSurfaceVariant
            }
            Item { width: 1; height: 12 }
            // The card's own padding and margins hold the row; its height follows what it holds.
            Card {
                objectName: "group-info-left"
                visible: !!page.v.left
                width: parent.width
                Row {
                    id: leftRow
                    spacing: 12
                    Image { source: page.icon("info_outline", Theme.scheme.onSurfaceVariant); width: 20; height: 20 }
                    Text {
                        objectName: "group-info-left-text"
                        width: leftRow.parent.width - 32
                        wrapMode: Text.Wrap
                        text: page.t("groupLeftBanner")
                        font: Theme.text.bodyMedium
                        color: Theme.scheme.onSurfaceVariant
                    }
                }
            }
            ListTile {
                objectName: "group-description"
                visible: !!page.v.showDescription
                width: parent.width
                enabled: !controller.busy
                text: page.v.description ? page.v.description : page.t("groupDescriptionLabel")
                subtitle: page.v.description ? page.t("groupDescriptionLabel") : ""
                palette.text: page.v.description ? Theme.scheme.onSurface : Theme.scheme.onSurfaceVariant
                onClicked: if (page.v.canEdit) editDialog.ask()
            }
            Divider { width: parent.width }

            GroupV2Section {
                visible: !!page.v.showV2Section
                width: parent.width
                chatId: controller.chatId
                onFailed: (key) => page.showSnack(key)
            }
            Divider { visible: !!page.v.showV2Section; width: parent.width }

            ListTile {
                objectName: "group-add-members"
                visible: !!page.v.showAdminRows
                width: parent.width
                enabled: !controller.busy
                text: page.t("groupAddMembers")
                leading: Component { Image { source: page.icon("group_add", Theme.scheme.onSurfaceVariant); width: page.iconSize; height: page.iconSize } }
                onClicked: controller.openAddMembers()
            }
            ListTile {
                objectName: "group-invite-link"
                visible: !!page.v.showAdminRows
                width: parent.width
                enabled: !controller.busy
                text: page.t("groupInviteLink")
                subtitle: page.simple ? "" : page.t("groupInviteLinkHint")
                leading: Component { Image { source: page.icon("link", Theme.scheme.onSurfaceVariant); width: page.iconSize; height: page.iconSize } }
                onClicked: inviteSheet.ask(controller.chatId, page.v.name)
            }
            GroupUpgradeTile {
                visible: !!page.v.showUpgrade
                width: parent.width
                chatId: controller.chatId
                onFailed: (key) => page.showSnack(key)
            }

            ListTile {
                objectName: "channel-members-hidden"
                visible: !!page.v.hidden
                width: parent.width
                text: page.t("gv2MembersHidden")
                subtitle: page.t("gv2MembersHiddenHint")
                leading: Component { Image { source: page.icon("visibility_off", Theme.scheme.onSurfaceVariant); width: page.iconSize; height: page.iconSize } }
            }
            Text {
                textFormat: Text.PlainText
                objectName: "group-members-title"
                visible: !!page.v.showMembers
                x: 16
                topPadding: 12
                bottomPadding: 4
                text: page.t("groupMembersTitle") + " \u00b7 " + (page.v.membersCount || 0)
                font: Theme.text.titleSmall
                color: Theme.scheme.primary
            }
            Text {
                objectName: "channel-members-admin-note"
                visible: !!page.v.showAdminNote
                x: 16
                text: page.t("gv2MembersAdminOnly")
                font: Theme.text.bodySmall
                color: Theme.scheme.onSurfaceVariant
            }
            Repeater {
                model: page.v.showMembers ? controller.members : []
                delegate: ListTile {
                    id: row
                    required property var model
                    objectName: "group-member-" + model.id
                    width: body.width
                    enabled: !controller.busy
                    text: model.title
                    subtitle: model.subtitle
                    leading: Component {
                        // The own row's title is the word for "you": its avatar takes the own name.
                        GradientAvatar {
                            objectName: "group-member-avatar-" + row.model.id
                            name: row.model.isMe ? own.name.trim() : row.model.title
                            photo: row.model.photo
                            radius: page.iconSize / 2 + 7
                        }
                    }
                    trailing: row.model.roleKey ? chipComponent : null
                    Component {
                        id: chipComponent
                        ServiceChip { objectName: "group-role-" + row.model.id; text: page.t(row.model.roleKey) }
                    }
                    onClicked: {
                        if (model.isMe) {
                            if (page.v.canStepDown) ownSheet.ask(model.id)
                        } else {
                            memberSheet.ask(model.id)
                        }
                    }
                }
            }
            Divider { width: parent.width }

            ChatPrivacySection {
                visible: !!page.v.showPrivacy
                width: parent.width
                chatId: controller.chatId
                timer: page.v.timerS || 0
                blockScreenshots: !!page.v.blockScreenshots
                canChangeTimer: !!page.v.canEdit
            }
            ListTile {
                visible: !!page.v.showOnlyAdmins
                width: parent.width
                text: page.t("groupOnlyAdminsEdit")
                trailing: Component {
                    AppSwitch {
                        objectName: "group-only-admins"
                        enabled: !controller.busy
                        checked: !!page.v.onlyAdminsCanEdit
                        onToggled: controller.setOnlyAdmins(checked)
                    }
                }
            }
            ListTile {
                objectName: page.v.left ? "group-delete" : "group-leave"
                width: parent.width
                enabled: !controller.busy
                text: page.v.left ? page.t("groupDelete") : page.t("groupLeave")
                palette.text: Theme.scheme.error
                leading: Component { Image { source: page.icon("delete_outline", Theme.scheme.error); width: page.iconSize; height: page.iconSize } }
                onClicked: page.v.left
                    ? confirm.ask(page.t("deleteChatTextDesktop"), page.t("groupDelete"), true, () => controller.deleteGroup())
                    : confirm.ask(page.fmt("groupLeaveConfirm", [page.v.name]), page.t("groupLeave"), true, () => controller.leave())
            }
            ListTile {
                objectName: "group-report"
                width: parent.width
                text: page.t("safetyReportGroup")
                leading: Component { Image { source: page.icon("flag_outlined", Theme.scheme.error); width: page.iconSize; height: page.iconSize } }
                onClicked: SafetyState.safetyScreenServices.openReport({ chatId: controller.chatId, kind: "group" }, page.v.name)
            }
        }
    }

    InviteLinkSheet { id: inviteSheet }

    // Another member: message, admin rights, removal.
    BottomSheet {
        id: memberSheet
        objectName: "member-sheet"
        parent: T.Overlay.overlay
        property string userId: ""
        property var actions: ({})
        enter: Transition { NumberAnimation { property: "position"; to: 1; duration: 150 } }
        exit: Transition { NumberAnimation { property: "position"; to: 0; duration: 150 } }
        function ask(id) { userId = id; actions = controller.memberActions(id); if (actions.name !== undefined) open() }
        contentItem: Column {
            ListTile {
                objectName: "member-message"
                width: parent.width
                text: page.fmt("groupMessageMember", [memberSheet.actions.name || ""])
                onClicked: { memberSheet.close(); controller.messageMember(memberSheet.userId) }
            }
            ListTile {
                objectName: "member-admin"
                visible: !!memberSheet.actions.setAdmin
                width: parent.width
                text: memberSheet.actions.makeAdmin ? page.t("groupMakeAdmin") : page.t("groupDismissAdmin")
                onClicked: { memberSheet.close(); page.adminChange(memberSheet.userId, !!memberSheet.actions.makeAdmin) }
            }
            ListTile {
                objectName: "member-remove"
                visible: !!memberSheet.actions.remove
                width: parent.width
                text: page.t("groupRemoveMember")
                palette.text: Theme.scheme.error
                onClicked: {
                    memberSheet.close()
                    const id = memberSheet.userId
                    confirm.ask(page.fmt("groupRemoveConfirm", [memberSheet.actions.name]), page.t("groupRemoveMember"), true,
                                () => controller.removeMember(id))
                }
            }
        }
    }

    // The own row of an admin who is not the owner.
    BottomSheet {
        id: ownSheet
        objectName: "own-sheet"
        parent: T.Overlay.overlay
        property string userId: ""
        enter: Transition { NumberAnimation { property: "position"; to: 1; duration: 150 } }
        exit: Transition { NumberAnimation { property: "position"; to: 0; duration: 150 } }
        function ask(id) { userId = id; open() }
        contentItem: Column {
            ListTile {
                objectName: "member-step-down"
                width: parent.width
                text: page.t("gv2StepDown")
                onClicked: { ownSheet.close(); page.adminChange(ownSheet.userId, false) }
            }
        }
    }

    function adminChange(id, make) {
        page.takeAdminStep(id, make, controller.adminStep(id, make))
    }
    // What changing a member's admin rights takes: nothing at the admin limit, a
    // confirmation where it weighs, else the change itself.
    function takeAdminStep(id, make, step: var) {
        if (step.limit) { page.showSnack("gv2AdminLimit"); return }
        if (!step.confirm) { controller.setAdmin(id, make); return }
        confirm.ask(step.text, step.action, step.danger, () => controller.setAdmin(id, make))
    }

    AppDialog {
        id: confirm
        objectName: "group-confirm-dialog"
        property string actionText: ""
        property bool danger: true
        property var action: null
        property string messageText: ""
        function ask(text, actionText, danger, action) {
            confirm.messageText = text
            confirm.actionText = actionText
            confirm.danger = danger
            confirm.action = action
            open()
        }
        onClosed: action = null
        contentItem: Text {
            text: confirm.messageText
            width: 320
            wrapMode: Text.Wrap
            textFormat: Text.PlainText
            font: Theme.text.bodyMedium
            color: Theme.scheme.onSurfaceVariant
        }
        footer: Row {
            layoutDirection: Qt.RightToLeft
            spacing: 8
            padding: 16
            FilledButton {
                objectName: "group-confirm"
                text: confirm.actionText
                danger: confirm.danger
                onClicked: { const a = confirm.action; confirm.action = null; confirm.close(); if (a) a() }
            }
            TextButton {
                objectName: "group-confirm-cancel"
                text: page.t("cancel")
                onClicked: confirm.close()
            }
        }
    }

    AppDialog {
        id: editDialog
        objectName: "group-edit-dialog"
        title: page.t("groupEdit")
        width: 400
        function ask() {
            nameField.text = page.v.name || ""
            descriptionField.text = page.v.rawDescription || ""
            open()
            nameField.forceActiveFocus()
        }
        // Made with the dialog rather than deferred: ask() and the footer reach the fields.
        readonly property Item fields: Column {
            spacing: 12
            AppTextField {
                id: nameField
                objectName: "group-edit-name"
                width: parent.width
                placeholderText: page.t("groupNameLabel")
                maximumLength: 60
            }
            AppTextField {
                id: descriptionField
                objectName: "group-edit-description"
                width: parent.width
                placeholderText: page.t("groupDescriptionLabel")
                maximumLength: 500
            }
        }
        contentItem: fields
        footer: Row {
            layoutDirection: Qt.RightToLeft
            spacing: 8
            padding: 16
            FilledButton {
                objectName: "group-edit-save"
                text: page.t("save")
                enabled: nameField.text.trim().length > 0
                onClicked: { editDialog.close(); controller.saveEdit(nameField.text, descriptionField.text) }
            }
            TextButton {
                text: page.t("cancel")
                onClicked: editDialog.close()
            }
        }
    }

    SnackBar {
        id: snack
        Timer { running: snack.visible; interval: 3000; onTriggered: snack.close() }
    }
}
