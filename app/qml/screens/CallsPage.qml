pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T
import Orlind.Base
import Orlind.Design
import Orlind.Controls
import Orlind.Chats
import Orlind.Meetings
import Orlind.App

// The Calls tab: a new conference, a call to a contact, the conferences (upcoming, running
// and ended, with their archiving), and the recent calls of the chats.
Rectangle {
    id: page
    objectName: "calls-page"
    color: Theme.tokens.scaffoldBackground
    property var args: ({})
    // Opened from another section's page (a settings row): a way back to it beside the tabs.
    property bool pushed: false
    readonly property bool simple: AppWide.settings ? AppWide.settings.simpleMode : false
    readonly property var calls: AppState.recentCalls
    readonly property bool rtl: LayoutMirroring.enabled
    function t(key) { return Texts.text(L10n, key) }
    // The chat's display name; a number keeps its digit order in right-to-left text.
    function title(row) { return PhoneFormat.bidi(row.name.length > 0 ? row.name : t("unknownNumber"), rtl) }
    function icon(name, c) { return "image://icon/chats/icons/" + name + "?color=" + c.toString().substring(1) }
    function when(row) {
        const d = new Date(row.atMs)
        const loc = Qt.locale(L10n && L10n.localeName ? L10n.localeName : "")
        return row.today ? d.toLocaleTimeString(loc, "HH:mm") : d.toLocaleDateString(loc, "MMM d") + " " + d.toLocaleTimeString(loc, "HH:mm")
    }
    function line(row) {
        const parts = []
        if (row.group) parts.push(t("callsRecentGroup"))
        if (row.titleKey.length > 0) parts.push(t(row.titleKey))
        parts.push(when(row))
        if (row.duration.length > 0) parts.push(row.duration)
        return parts.join(" · ")
    }
    Component.onCompleted: if (calls) calls.refresh()

    ConferenceListModel {
        id: conferences
        onArchived: (messageId) => page.tell("calls-archive-snack", page.t("chatArchived"), page.t("undo"), messageId)
    }
    // A snack of this page: a passing word, or the archive's notice, which waits for its undo.
    function tell(key, text, action, undoId) {
        snack.objectName = key
        snack.bar.objectName = key
        snack.text = text
        snack.actionText = action
        snack.undoId = undoId
        snack.open()
        if (undoId.length > 0) snackTimer.stop()
        else snackTimer.restart()
    }
    // Why a card's join was refused, as the chat's banner says it.
    Connections {
        target: AppState.groupCall
        enabled: page.visible
        function onRefused(key: string) { page.tell("calls-snack", page.t(key), "", "") }
    }

    AppBar {
        id: bar
        anchors.top: parent.top
        width: parent.width
        title: page.t("callsTabTitle")
        leading: [
            BackButton {
                objectName: "calls-back"
                visible: page.pushed
                width: visible ? implicitWidth : 0
                onClicked: AppWide.router.back()
            }
        ]
    }
    Flickable {
        objectName: "calls-list"
        anchors.top: bar.bottom
        anchors.bottom: parent.bottom
        anchors.horizontalCenter: parent.horizontalCenter
        width: Math.min(parent.width, 640)
        contentHeight: column.implicitHeight + 24
        clip: true
        onDragEnded: if (contentY < -64) {
            conferences.refresh()
            if (page.calls) page.calls.refresh()
        }
        ColumnLayout {
            id: column
            width: parent.width
            spacing: 12
            Item { Layout.preferredHeight: 4 }
            Repeater {
                model: [
                    { key: "calls-new-conference", title: "callsTabNewConference", hint: "callsTabNewConferenceHint", to: "/calls/conference", primary: true, glyph: "group" },
                    { key: "calls-call-contact", title: "callsTabCallContact", hint: "", to: "/contacts", primary: false, glyph: "phone" }
                ]
                delegate: Rectangle {
                    id: action
                    required property var modelData
                    objectName: modelData.key
                    Layout.fillWidth: true
                    Layout.leftMargin: 16
                    Layout.rightMargin: 16
                    implicitHeight: actionRow.implicitHeight + (page.simple ? 32 : 24)
                    radius: 16
                    color: modelData.primary ? Theme.scheme.primary : Theme.scheme.surfaceContainerHigh
                    readonly property color ink: modelData.primary ? Theme.scheme.onPrimary : Theme.scheme.onSurface
                    Accessible.role: Accessible.Button
                    Accessible.name: page.t(modelData.title)
                    Accessible.description: modelData.hint.length > 0 ? page.t(modelData.hint) : ""
                    Accessible.onPressAction: AppWide.router.push(modelData.to)
                    RowLayout {
                        id: actionRow
                        anchors.verticalCenter: parent.verticalCenter
                        anchors.left: parent.left
                        anchors.right: parent.right
                        anchors.leftMargin: 16
                        anchors.rightMargin: 16
                        spacing: 12
                        Image {
                            source: page.icon(action.modelData.glyph === "group" ? "group" : "phone", action.ink)
                            Layout.preferredWidth: page.simple ? 36 : 30
                            Layout.preferredHeight: Layout.preferredWidth
                            sourceSize.width: width
                            sourceSize.height: height
                        }
                        ColumnLayout {
                            Layout.fillWidth: true
                            spacing: 2
                            Text { textFormat: Text.PlainText; text: page.t(action.modelData.title); font.bold: true; font.pixelSize: 16; color: action.ink; Layout.fillWidth: true; elide: Text.ElideRight }
                            Text {
                                textFormat: Text.PlainText
                                visible: text.length > 0
                                text: action.modelData.hint.length > 0 ? page.t(action.modelData.hint) : ""
                                font.pixelSize: 13; color: action.ink; Layout.fillWidth: true; wrapMode: Text.WordWrap
                            }
                        }
                        Image {
                            source: page.icon("chevron_right", action.ink)
                            Layout.preferredWidth: 24
                            Layout.preferredHeight: 24
                            sourceSize.width: 24; sourceSize.height: 24
                        }
                    }
                    MouseArea { anchors.fill: parent; onClicked: AppWide.router.push(action.modelData.to) }
                }
            }
            Text {
                objectName: "calls-conferences"
                visible: conferences.rows.count > 0
                Layout.leftMargin: 16
                Layout.topMargin: 8
                text: page.t("callsTabConferences")
                font.pixelSize: 14
                font.weight: Font.Medium
                color: Theme.scheme.primary
            }
            Repeater {
                model: conferences.rows
                delegate: ColumnLayout {
                    id: conference
                    required property string messageId
                    required property string chatId
                    required property string name
                    required property var card
                    required property bool ended
                    required property string until
                    objectName: "calls-conference-" + messageId
                    Layout.fillWidth: true
                    Layout.leftMargin: 16
                    Layout.rightMargin: 16
                    spacing: 8
                    Item {
                        objectName: "calls-conference-chat-" + conference.messageId
                        Layout.fillWidth: true
                        implicitHeight: 40
                        Accessible.role: Accessible.Button
                        Accessible.name: nameText.text
                        MouseArea { anchors.fill: parent; onClicked: AppWide.router.push("/chats/" + encodeURIComponent(conference.chatId)) }
                        RowLayout {
                            anchors.fill: parent
                            spacing: 12
                            Image {
                                source: page.icon("group", Theme.scheme.onSurfaceVariant)
                                Layout.preferredWidth: 24
                                Layout.preferredHeight: 24
                                sourceSize.width: 24; sourceSize.height: 24
                            }
                            Text {
                                id: nameText
                                objectName: "calls-conference-name-" + conference.messageId
                                textFormat: Text.PlainText
                                text: page.title(conference)
                                font.pixelSize: 16
                                font.weight: Font.Medium
                                color: Theme.scheme.onSurface
                                Layout.fillWidth: true
                                elide: Text.ElideRight
                            }
                            Image {
                                source: page.icon("chevron_right", Theme.scheme.onSurfaceVariant)
                                Layout.preferredWidth: 24
                                Layout.preferredHeight: 24
                                sourceSize.width: 24; sourceSize.height: 24
                            }
                        }
                    }
                    MeetingCardBubble {
                        Layout.fillWidth: true
                        Layout.preferredHeight: implicitHeight
                        row: conference.card
                        chatId: conference.chatId
                        simple: page.simple
                        standalone: true
                        onCallAsked: (chatId) => AppState.callHost.place(chatId, false)
                    }
                    RowLayout {
                        visible: conference.ended
                        Layout.fillWidth: true
                        spacing: 8
                        Text {
                            objectName: "calls-conference-until-" + conference.messageId
                            visible: conference.until.length > 0
                            textFormat: Text.PlainText
                            text: conference.until
                            font.pixelSize: 13
                            color: Theme.scheme.onSurfaceVariant
                            Layout.fillWidth: true
                            wrapMode: Text.WordWrap
                        }
                        Item { visible: conference.until.length === 0; Layout.fillWidth: true }
                        TextButton {
                            objectName: "calls-conference-archive-" + conference.messageId
                            icon.source: page.icon("archive", Theme.scheme.primary)
                            text: page.t("conferenceArchiveNow")
                            onClicked: conferences.archive(conference.messageId)
                        }
                    }
                }
            }
            ListTile {
                id: keepRow
                objectName: "calls-conference-keep"
                visible: conferences.autoArchive
                Layout.fillWidth: true
                text: page.t("conferenceKeepTitle")
                subtitle: conferences.keepLabel
                leading: Component {
                    Image {
                        source: page.icon("clock", Theme.scheme.onSurfaceVariant)
                        width: 24; height: 24
                        sourceSize.width: 24; sourceSize.height: 24
                    }
                }
                onClicked: keepSheet.open()
            }
            Text {
                objectName: "calls-recent"
                Layout.leftMargin: 16
                Layout.topMargin: 8
                text: page.t("callsTabRecent")
                font.pixelSize: 14
                font.weight: Font.Medium
                color: Theme.scheme.primary
            }
            LoadingIndicator {
                objectName: "calls-loading"
                visible: !!page.calls && page.calls.loading && page.calls.rows.count === 0
                Layout.alignment: Qt.AlignHCenter
                Layout.topMargin: 8
            }
            Text {
                objectName: "calls-empty"
                visible: page.calls && !page.calls.loading && page.calls.rows.count === 0
                Layout.fillWidth: true
                Layout.leftMargin: 16
                Layout.rightMargin: 16
                wrapMode: Text.WordWrap
                text: page.t("callsTabEmpty")
                color: Theme.scheme.onSurfaceVariant
                font.pixelSize: 15
            }
            Repeater {
                model: page.calls ? page.calls.rows : []
                delegate: Item {
                    id: tile
                    required property var model
                    required property int index
                    objectName: "calls-recent-" + index
                    Layout.fillWidth: true
                    implicitHeight: page.simple ? 72 : 60
                    readonly property color ink: tile.model.missed ? Theme.scheme.error : Theme.scheme.onSurface
                    MouseArea { anchors.fill: parent; onClicked: AppWide.router.push("/chats/" + encodeURIComponent(tile.model.chatId)) }
                    RowLayout {
                        anchors.fill: parent
                        anchors.leftMargin: 16
                        anchors.rightMargin: 12
                        spacing: 12
                        GradientAvatar {
                            objectName: "calls-recent-avatar-" + tile.index
                            radius: page.simple ? 28 : 22
                            Layout.preferredWidth: 2 * radius
                            Layout.preferredHeight: 2 * radius
                            name: tile.model.name
                            icon: tile.model.group ? "group" : "person"
                        }
                        ColumnLayout {
                            Layout.fillWidth: true
                            spacing: 2
                            Text {
                                objectName: "calls-recent-name-" + tile.index
                                textFormat: Text.PlainText
                                text: page.title(tile.model)
                                color: tile.ink
                                font.pixelSize: 16
                                Layout.fillWidth: true
                                elide: Text.ElideRight
                            }
                            RowLayout {
                                Layout.fillWidth: true
                                spacing: 4
                                readonly property color lineInk: tile.model.missed ? Theme.scheme.error : Theme.scheme.onSurfaceVariant
                                Image {
                                    objectName: "calls-recent-icon-" + tile.index
                                    Layout.alignment: Qt.AlignTop
                                    Layout.preferredWidth: 16
                                    Layout.preferredHeight: 16
                                    sourceSize.width: 16; sourceSize.height: 16
                                    source: page.icon(tile.model.icon, parent.lineInk)
                                }
                                Text {
                                    textFormat: Text.PlainText
                                    objectName: "calls-recent-line-" + tile.index
                                    text: page.line(tile.model)
                                    color: parent.lineInk
                                    font.pixelSize: 13
                                    Layout.fillWidth: true
                                    maximumLineCount: 2
                                    wrapMode: Text.WordWrap
                                    elide: Text.ElideRight
                                }
                            }
                        }
                        IconButton {
                            id: callButton
                            objectName: "calls-call-" + tile.model.chatId
                            visible: !tile.model.group
                            icon.width: page.simple ? 30 : 24
                            icon.height: page.simple ? 30 : 24
                            icon.source: page.icon("phone", Theme.scheme.primary)
                            Accessible.name: page.t("callButton")
                            AppToolTip { visible: callButton.hovered; text: callButton.Accessible.name }
                            onClicked: AppState.callHost.place(tile.model.chatId, false)
                        }
                    }
                }
            }
        }
    }

    // How long ended conferences stay listed: a choice closes the sheet and is kept.
    BottomSheet {
        id: keepSheet
        objectName: "calls-conference-keep-sheet"
        parent: T.Overlay.overlay
        modal: true
        Column {
            width: keepSheet.availableWidth
            spacing: 4
            Text {
                textFormat: Text.PlainText
                width: keepSheet.availableWidth
                text: page.t("conferenceKeepTitle")
                font: Theme.text.titleMedium
                color: Theme.scheme.onSurface
                wrapMode: Text.WordWrap
                bottomPadding: 8
            }
            Repeater {
                model: conferences.keepChoices
                ListTile {
                    id: choice
                    required property int modelData
                    objectName: "calls-conference-keep-" + modelData
                    width: keepSheet.availableWidth
                    text: conferences.keepLabelOf(modelData)
                    selected: conferences.keepHours === modelData
                    trailing: Component {
                        Image {
                            visible: choice.selected
                            source: page.icon("check_circle", Theme.scheme.primary)
                            width: 24; height: 24
                            sourceSize.width: 24; sourceSize.height: 24
                        }
                    }
                    onClicked: { const hours = modelData; keepSheet.close(); conferences.setKeepHours(hours) }
                }
            }
        }
    }
    SnackBar {
        id: snack
        property string undoId: ""
        objectName: "calls-snack"
        onActionTriggered: {
            const id = snack.undoId
            snack.undoId = ""
            snack.close()
            if (id.length > 0) conferences.unarchive(id)
        }
    }
    Timer {
        id: snackTimer
        interval: 4000
        onTriggered: snack.close()
    }
}
