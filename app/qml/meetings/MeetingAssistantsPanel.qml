pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T
import Orlind.Base
import Orlind.Design
import Orlind.Controls

// The assistants panel over the whole page: the secretary, the experts in the call with
// their floor and remove actions, the roles still free and an own expert. It closes only by
// its close button; a tap on the dimmed page does nothing. A refused start shows its reason
// at the top until the next answer.
Item {
    id: panel
    objectName: "meeting-assistants-panel"
    property var view: null
    property bool simple: false
    // The panel's own state: the custom form and the refusal on show.
    property bool customOpen: false
    property string refusal: ""
    readonly property bool locked: panel.view ? panel.view.locked : true
    readonly property bool full: panel.view ? panel.view.full : false
    readonly property bool canSeat: !panel.full && !panel.locked
    readonly property real rowHeight: panel.simple ? 64 : 56
    signal closed()
    function t(key) { return Texts.text(L10n, key) }
    function hex(c) { return c.toString().substring(1) }
    anchors.fill: parent
    z: 100

    Connections {
        target: panel.view
        function onAnswered(action, started, refusal) {
            panel.refusal = refusal
            if (action === "custom" && started) panel.customOpen = false
        }
    }

    Rectangle {
        anchors.fill: parent
        color: Theme.scheme.scrim
        opacity: 0.5
    }
    // The dimmed page takes every press and does nothing with it.
    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.AllButtons
        hoverEnabled: true
        onWheel: wheel => wheel.accepted = true
    }

    Rectangle {
        id: card
        objectName: "meeting-assistants-card"
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 12
        width: Math.min(520, panel.width - 24)
        height: Math.min(560, panel.height - 24, rows.implicitHeight + 16)
        radius: 20
        color: Theme.scheme.surfaceContainerLow

        Flickable {
            id: scroller
            objectName: "meeting-assistants-scroll"
            anchors.fill: parent
            anchors.margins: 8
            contentHeight: rows.implicitHeight
            clip: true
            boundsBehavior: Flickable.StopAtBounds

            ColumnLayout {
                id: rows
                width: scroller.width
                spacing: 0

                RowLayout {
                    Layout.fillWidth: true
                    Layout.leftMargin: 12
                    Text {
                        Layout.fillWidth: true
                        textFormat: Text.PlainText
                        text: panel.t("meetingAssistants")
                        font.family: Theme.text.titleLarge.family
                        font.pixelSize: Theme.text.titleLarge.pixelSize
                        font.bold: true
                        color: Theme.scheme.onSurface
                        Accessible.role: Accessible.Heading
                        Accessible.name: text
                    }
                    IconButton {
                        id: closeButton
                        objectName: "meeting-assistants-close"
                        icon.source: "image://icon/chats/icons/close?color=" + panel.hex(Theme.scheme.onSurfaceVariant)
                        Accessible.role: Accessible.Button
                        Accessible.name: panel.t("meetingClose")
                        AppToolTip { visible: closeButton.hovered; text: panel.t("meetingClose") }
                        onClicked: panel.closed()
                    }
                }

                Text {
                    objectName: "meeting-assistants-note"
                    visible: panel.refusal.length > 0
                    Layout.fillWidth: true
                    Layout.margins: 12
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    text: panel.refusal
                    font: Theme.text.bodyMedium
                    color: Theme.scheme.error
                }

                Row_ {
                    objectName: "meeting-add-secretary"
                    sign: "📝"
                    running: panel.view !== null && panel.view.secretaryRunning
                    text: running ? panel.t("meetingSecretaryOn") : panel.t("meetingAddSecretary")
                    subtitle: panel.t("meetingSecretaryHint")
                    enabled: panel.view !== null && panel.view.secretaryEnabled
                    onClicked: panel.view.startSecretary()
                }

                Divider { Layout.fillWidth: true; Layout.topMargin: 8; Layout.bottomMargin: 8 }
                Text {
                    Layout.fillWidth: true
                    Layout.leftMargin: 12
                    textFormat: Text.PlainText
                    text: panel.t("meetingAddExpert")
                    font.family: Theme.text.titleMedium.family
                    font.pixelSize: Theme.text.titleMedium.pixelSize
                    font.bold: true
                    color: Theme.scheme.onSurface
                    Accessible.role: Accessible.Heading
                    Accessible.name: text
                }
                Text {
                    objectName: "meeting-experts-hint"
                    Layout.fillWidth: true
                    Layout.margins: 12
                    Layout.topMargin: 4
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    text: panel.view ? panel.view.expertsHint : ""
                    font: Theme.text.bodySmall
                    color: Theme.scheme.onSurfaceVariant
                }

                Repeater {
                    model: panel.view ? panel.view.seats : []
                    RowLayout {
                        id: seatLine
                        required property var modelData
                        Layout.fillWidth: true
                        spacing: 0
                        Row_ {
                            objectName: "meeting-expert-in-" + seatLine.modelData.role
                            sign: seatLine.modelData.emoji
                            text: seatLine.modelData.name
                            subtitle: seatLine.modelData.subtitle
                            tappable: seatLine.modelData.joined
                            onClicked: if (seatLine.modelData.joined) panel.view.giveFloor(seatLine.modelData.role)
                        }
                        IconButton {
                            id: removeButton
                            objectName: "meeting-expert-remove-" + seatLine.modelData.role
                            icon.source: "image://icon/chats/icons/close?color=" + panel.hex(Theme.scheme.onSurfaceVariant)
                            Accessible.role: Accessible.Button
                            Accessible.name: panel.t("meetingRemoveExpert")
                            AppToolTip { visible: removeButton.hovered; text: panel.t("meetingRemoveExpert") }
                            onClicked: panel.view.dismissExpert(seatLine.modelData.role)
                        }
                    }
                }

                Repeater {
                    model: panel.view ? panel.view.roles : []
                    Row_ {
                        required property var modelData
                        objectName: "meeting-add-expert-" + modelData.id
                        sign: modelData.emoji
                        text: modelData.name
                        enabled: panel.canSeat
                        onClicked: panel.view.addExpert(modelData.id)
                    }
                }

                Row_ {
                    objectName: "meeting-add-expert-custom"
                    sign: "🎓"
                    text: panel.t("meetingCustomExpert")
                    enabled: panel.canSeat
                    onClicked: panel.customOpen = !panel.customOpen
                }

                ColumnLayout {
                    objectName: "meeting-custom-form"
                    visible: panel.customOpen
                    Layout.fillWidth: true
                    Layout.margins: 12
                    spacing: 8
                    AppTextField {
                        id: nameField
                        objectName: "meeting-custom-name"
                        Layout.fillWidth: true
                        placeholderText: panel.t("meetingCustomName")
                        maximumLength: 24
                    }
                    AppTextArea_ {
                        id: aboutField
                        objectName: "meeting-custom-about"
                        Layout.fillWidth: true
                        placeholderText: panel.t("meetingCustomAbout")
                    }
                    FilledButton {
                        objectName: "meeting-custom-add"
                        Layout.alignment: Qt.AlignRight
                        implicitHeight: panel.simple ? 56 : Theme.tokens.buttonHeight
                        text: panel.t("done")
                        onClicked: panel.view.addCustomExpert(nameField.text, aboutField.text)
                    }
                }
            }
        }
    }

    // One row of the panel: a sign, a title and a subtitle, and a check while it runs.
    component Row_: T.ItemDelegate {
        id: row
        property string sign
        property string subtitle: ""
        property bool running: false
        property bool tappable: true
        Layout.fillWidth: true
        implicitHeight: Math.max(panel.rowHeight, row.implicitContentHeight + 12)
        leftPadding: 12
        rightPadding: 4
        opacity: row.enabled ? 1 : 0.38
        hoverEnabled: row.tappable
        Accessible.role: Accessible.Button
        Accessible.name: row.subtitle.length > 0 ? row.text + ", " + row.subtitle : row.text
        contentItem: RowLayout {
            spacing: 12
            Text {
                Layout.preferredWidth: 32
                horizontalAlignment: Text.AlignHCenter
                textFormat: Text.PlainText
                text: row.sign
                font.pixelSize: panel.simple ? 26 : 22
                color: Theme.scheme.onSurface
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 2
                Text {
                    Layout.fillWidth: true
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    text: row.text
                    font.family: Theme.text.bodyLarge.family
                    font.pixelSize: panel.simple ? Theme.text.bodyLarge.pixelSize + 2 : Theme.text.bodyLarge.pixelSize
                    color: Theme.scheme.onSurface
                }
                Text {
                    Layout.fillWidth: true
                    visible: row.subtitle.length > 0
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    text: row.subtitle
                    font: Theme.text.bodySmall
                    color: Theme.scheme.onSurfaceVariant
                }
            }
            Image {
                visible: row.running
                width: 20; height: 20
                sourceSize.width: 20; sourceSize.height: 20
                source: "image://icon/meetings/icons/check?color=" + panel.hex(Theme.scheme.primary)
            }
        }
        background: Rectangle {
            radius: 12
            color: Theme.scheme.onSurface
            opacity: row.tappable && row.enabled ? (row.pressed ? 0.12 : row.hovered ? 0.06 : 0) : 0
        }
    }

    // A filled field of one to three lines, at most 300 characters.
    component AppTextArea_: T.TextArea {
        id: area
        readonly property bool floating: activeFocus || length > 0
        clip: true
        topPadding: Theme.tokens.textFieldPaddingV + 8
        bottomPadding: Theme.tokens.textFieldPaddingV
        leftPadding: Theme.tokens.textFieldPaddingH
        rightPadding: Theme.tokens.textFieldPaddingH
        implicitHeight: Math.max(56, Math.min(3 * fontMetrics.height, contentHeight) + topPadding + bottomPadding)
        wrapMode: TextEdit.Wrap
        textFormat: TextEdit.PlainText
        font: Theme.text.bodyLarge
        color: Theme.scheme.onSurface
        placeholderTextColor: Theme.scheme.onSurfaceVariant
        // Cut back to 300 characters as text comes in.
        onTextChanged: if (length > 300) { const at = cursorPosition; text = text.substring(0, 300); cursorPosition = Math.min(at, 300) }
        FontMetrics { id: fontMetrics; font: area.font }
        Text {
            x: area.leftPadding
            y: area.floating ? 6 : (area.height - height) / 2
            textFormat: Text.PlainText
            text: area.placeholderText
            font: area.floating ? Theme.text.bodySmall : area.font
            color: area.activeFocus ? Theme.scheme.primary : area.placeholderTextColor
            width: area.width - area.leftPadding - area.rightPadding
            elide: Text.ElideRight
        }
        background: Rectangle {
            radius: Theme.tokens.textFieldRadius
            color: Theme.tokens.textFieldFill
            border.width: area.activeFocus ? Theme.tokens.textFieldFocusedWidth : 0
            border.color: Theme.tokens.textFieldFocusedColor
        }
    }
}
