pragma ComponentBehavior: Bound
import QtQuick
import Orlind.Base
import Orlind.Design
import Orlind.Controls

// The full-screen chat picker of forwarding: a tap on a row sends to that
// chat alone; ticked rows are sent to together with the send button.
Rectangle {
    id: picker
    objectName: "forward-picker"
    property var controller: null
    property bool simple: false
    property var messageIds: []
    property var ticked: []
    property string query: ""
    signal picked(var messageIds, var targets)
    visible: false
    color: Theme.tokens.scaffoldBackground
    z: 30

    function open(ids) {
        messageIds = ids
        ticked = []
        query = ""
        search.text = ""
        visible = true
        search.forceActiveFocus()
    }
    function close() { visible = false }
    function toggle(id) {
        const at = ticked.indexOf(id)
        const next = ticked.slice()
        if (at >= 0) next.splice(at, 1)
        else next.push(id)
        ticked = next
    }
    function send(targets) {
        close()
        if (targets.length > 0) picked(messageIds, targets)
    }
    readonly property var rows: visible && controller
        ? controller.forwardRows(query, Texts.text(L10n, "savedMessages"), Texts.text(L10n, "unknownNumber")) : []
    Keys.onEscapePressed: close()
    MouseArea { anchors.fill: parent }

    Item {
        id: top
        width: parent.width
        height: 56
        IconButton {
            id: closeButton
            objectName: "forward-close"
            anchors.left: parent.left
            anchors.leftMargin: 4
            anchors.verticalCenter: parent.verticalCenter
            icon.source: "image://icon/chats/icons/close?color=" + Theme.scheme.onSurface.toString().substring(1)
            AppToolTip { visible: closeButton.hovered; text: Texts.text(L10n, "cancel") }
            onClicked: picker.close()
        }
        Text {
            anchors.left: closeButton.right
            anchors.leftMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            text: Texts.text(L10n, "forwardTitle")
            font: Theme.tokens.appBarTitle
            color: Theme.tokens.appBarTitleColor
        }
    }
    Rectangle {
        id: searchBox
        anchors.top: top.bottom
        x: 16
        width: parent.width - 32
        height: picker.simple ? 52 : 40
        radius: height / 2
        color: Theme.scheme.surfaceContainerHigh
        TintedIcon {
            id: lens
            x: 12
            anchors.verticalCenter: parent.verticalCenter
            size: 20
            name: "search"
            tint: Theme.scheme.onSurfaceVariant
        }
        TextInput {
            id: search
            objectName: "forward-search"
            anchors.left: lens.right
            anchors.leftMargin: 8
            anchors.right: parent.right
            anchors.rightMargin: 16
            anchors.verticalCenter: parent.verticalCenter
            font: Theme.text.bodyLarge
            color: Theme.scheme.onSurface
            clip: true
            onTextEdited: picker.query = text
            Keys.onEscapePressed: picker.close()
            Text {
                visible: search.length === 0
                text: Texts.text(L10n, "forwardSearch")
                color: Theme.scheme.onSurfaceVariant
                font: search.font
            }
        }
    }
    Text {
        id: hint
        objectName: "forward-hint"
        anchors.top: searchBox.bottom
        anchors.topMargin: 8
        x: 16
        width: parent.width - 32
        wrapMode: Text.Wrap
        text: Texts.text(L10n, "forwardHintDesktop")
        color: Theme.scheme.onSurfaceVariant
        font: Theme.text.bodySmall
    }
    Text {
        objectName: "forward-nothing"
        visible: picker.rows.length === 0
        anchors.centerIn: list
        text: Texts.text(L10n, "searchNothing")
        color: Theme.scheme.onSurfaceVariant
        font: Theme.text.bodyLarge
    }
    ListView {
        id: list
        anchors.top: hint.bottom
        anchors.topMargin: 8
        anchors.bottom: sendButton.top
        anchors.bottomMargin: 8
        width: parent.width
        clip: true
        model: picker.rows
        delegate: Rectangle {
            id: row
            required property var modelData
            readonly property bool isTicked: picker.ticked.indexOf(modelData.id) >= 0
            objectName: "forward-chat-" + modelData.id
            width: list.width
            height: picker.simple ? 72 : 60
            color: isTicked ? Design.alpha(Theme.scheme.primary, 0.12) : "transparent"
            GradientAvatar {
                id: avatar
                x: 16
                anchors.verticalCenter: parent.verticalCenter
                radius: picker.simple ? 28 : 22
                name: row.modelData.name
            }
            Column {
                anchors.left: avatar.right
                anchors.leftMargin: 12
                anchors.right: tick.left
                anchors.verticalCenter: parent.verticalCenter
                Text {
                    width: parent.width
                    text: row.modelData.name
                    textFormat: Text.PlainText
                    font: Theme.text.bodyLarge
                    color: Theme.scheme.onSurface
                    elide: Text.ElideRight
                    wrapMode: Text.Wrap
                    maximumLineCount: 2
                }
                Text {
                    textFormat: Text.PlainText
                    visible: row.modelData.subtitle.length > 0
                    text: row.modelData.subtitle
                    font: Theme.text.bodySmall
                    color: Theme.scheme.onSurfaceVariant
                }
            }
            MouseArea {
                anchors.fill: parent
                onClicked: picker.ticked.length === 0 ? picker.send([row.modelData.id]) : picker.toggle(row.modelData.id)
                onPressAndHold: picker.toggle(row.modelData.id)
            }
            Item {
                id: tick
                objectName: "forward-tick-" + row.modelData.id
                anchors.right: parent.right
                anchors.rightMargin: 8
                anchors.verticalCenter: parent.verticalCenter
                width: picker.simple ? 64 : 48
                height: width
                TintedIcon {
                    anchors.centerIn: parent
                    size: 24
                    name: row.isTicked ? "check_circle" : "radio_unchecked"
                    tint: row.isTicked ? Theme.scheme.primary : Theme.scheme.outline
                }
                MouseArea { anchors.fill: parent; onClicked: picker.toggle(row.modelData.id) }
            }
        }
    }
    FilledButton {
        id: sendButton
        objectName: "forward-send"
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 12
        x: 16
        width: parent.width - 32
        height: picker.simple ? 64 : implicitHeight
        enabled: picker.ticked.length > 0
        text: picker.ticked.length > 0 ? L10n.live.format("forwardSend", [picker.ticked.length])
                                       : Texts.text(L10n, "forwardPick")
        onClicked: picker.send(picker.ticked)
    }
}
