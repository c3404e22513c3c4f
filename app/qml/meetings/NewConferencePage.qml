pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Templates as T
import QtQuick.Window
import Orlind.Base
import Orlind.Design
import Orlind.Controls
import Orlind.Groups
import Orlind.Chats
import Orlind.Meetings

// Up to four people and the AI assistants, then a call now or a conference later.
Rectangle {
    id: page
    objectName: "new-conference-page"
    color: Theme.tokens.scaffoldBackground
    property var args: ({})
    readonly property bool crowded: Design.crowdedText(AppWide.settings ? AppWide.settings.textScale : 1.0, page.width)
    function hex(c) { return c.toString().substring(1) }
    function icon(name, c) { return "image://icon/chats/icons/" + name + "?color=" + hex(c) }
    function text(key) { return Texts.text(L10n, key) }

    NewConferenceController {
        id: conference
        args: page.args
        onSnack: (key) => { snack.text = page.text(key); snack.open(); snackTimer.restart() }
    }

    AppBar {
        id: bar
        anchors.top: parent.top
        width: parent.width
        title: page.text("callsTabNewConference")
        leading: [
            BackButton {
                objectName: "conference-back"
                visible: page.Window.width < 840
                enabled: !conference.busy
                icon.source: page.icon("arrow_back", Theme.scheme.onSurface)
                onClicked: conference.back()
            }
        ]
    }

    Item {
        id: body
        anchors.top: bar.bottom
        anchors.bottom: parent.bottom
        anchors.margins: 16
        width: Math.min(560, parent.width) - 32
        anchors.horizontalCenter: parent.horizontalCenter

        Text {
            id: hint
            textFormat: Text.PlainText
            objectName: "conference-hint"
            width: parent.width
            text: L10n.live.format("callsTabPickHint", [4])
            font: Theme.text.bodyMedium
            color: Theme.scheme.onSurfaceVariant
            wrapMode: Text.Wrap
            maximumLineCount: page.crowded ? 4 : 100
            elide: Text.ElideRight
        }

        GroupMemberPicker {
            id: picker
            anchors.top: hint.bottom
            anchors.topMargin: 12
            width: parent.width
            height: page.crowded ? (free * 3 / 5) : Math.max(120, free - assistants.implicitHeight)
            // The height the picker and the assistants share: everything between the hint
            // and the buttons but the gaps around the assistants.
            readonly property real free: bottomBlock.y - hint.height - 32
            controller: conference
            keepsChipRow: true
        }

        Flickable {
            id: assistantsScroll
            anchors.top: picker.bottom
            anchors.topMargin: 12
            anchors.bottom: bottomBlock.top
            anchors.bottomMargin: 8
            width: parent.width
            contentHeight: assistants.implicitHeight
            // Where the window is too low for the whole section, it scrolls instead of
            // hiding its last lines under the buttons.
            interactive: contentHeight > height
            boundsBehavior: Flickable.StopAtBounds
            clip: true

            Column {
                id: assistants
                objectName: "conference-assistants-section"
                width: parent.width
                spacing: 6
                Text {
                    textFormat: Text.PlainText
                    text: page.text("meetingAssistants")
                    font: Theme.text.titleSmall
                    color: Theme.scheme.onSurface
                }
                Text {
                    textFormat: Text.PlainText
                    objectName: "conference-assistants-chosen"
                    visible: conference.chosenLine.length > 0
                    width: parent.width
                    text: conference.chosenLine
                    font.pixelSize: Theme.text.bodyMedium.pixelSize
                    font.weight: Font.DemiBold
                    color: Theme.scheme.primary
                    wrapMode: Text.Wrap
                    maximumLineCount: 2
                    elide: Text.ElideRight
                }
                Text {
                    textFormat: Text.PlainText
                    objectName: "conference-assistants-hint"
                    readonly property string key: conference.expertsFull ? "meetingExpertsMax" : "meetingSecretaryHint"
                    visible: !(key === "meetingSecretaryHint" && page.crowded)
                    width: parent.width
                    text: page.text(key)
                    font: Theme.text.bodySmall
                    color: Theme.scheme.onSurfaceVariant
                    wrapMode: Text.Wrap
                    maximumLineCount: 4
                    elide: Text.ElideRight
                }
                Flickable {
                    objectName: "conference-assistants"
                    width: parent.width
                    height: Math.min(chipFlow.height, page.height * (page.crowded ? 0.12 : 0.22), 180)
                    contentHeight: chipFlow.height
                    clip: true
                    Flow {
                        id: chipFlow
                        width: parent.width
                        spacing: 8
                        Repeater {
                            model: conference.assistantChips
                            T.AbstractButton {
                                id: chip
                                required property var modelData
                                objectName: "conference-assistant-" + modelData.id
                                checkable: false
                                checked: modelData.selected
                                enabled: !conference.busy
                                height: 32
                                width: implicitContentWidth + 24
                                opacity: enabled ? 1 : 0.38
                                onClicked: conference.toggleAssistant(modelData.id)
                                Accessible.name: modelData.label
                                Accessible.checkable: true
                                Accessible.checked: modelData.selected
                                background: Rectangle {
                                    radius: 8
                                    color: chip.checked ? Theme.scheme.secondaryContainer : "transparent"
                                    border.width: chip.checked ? 0 : 1
                                    border.color: Theme.scheme.outline
                                }
                                contentItem: Row {
                                    spacing: 6
                                    leftPadding: 12
                                    Text {
                                        textFormat: Text.PlainText
                                        anchors.verticalCenter: parent.verticalCenter
                                        text: chip.modelData.emoji
                                        font: Theme.text.labelLarge
                                    }
                                    Text {
                                        textFormat: Text.PlainText
                                        anchors.verticalCenter: parent.verticalCenter
                                        text: chip.modelData.label
                                        font: Theme.text.labelLarge
                                        color: chip.checked ? Theme.scheme.onSecondaryContainer : Theme.scheme.onSurfaceVariant
                                    }
                                }
                            }
                        }
                    }
                }
                // What the experts and the summary need, and how to get it, apart from the
                // secretary, which this computer runs as it is.
                Text {
                    textFormat: Text.PlainText
                    objectName: "conference-experts-need-bot"
                    visible: !conference.assistantsAvailable
                    width: parent.width
                    text: page.text("meetingNeedsBot")
                    font: Theme.text.bodySmall
                    color: Theme.scheme.onSurfaceVariant
                    wrapMode: Text.Wrap
                }
            }
        }

        Column {
            id: bottomBlock
            anchors.bottom: parent.bottom
            width: parent.width
            spacing: 8
            Text {
                textFormat: Text.PlainText
                objectName: "conference-error"
                visible: conference.tooMany || conference.error.length > 0
                width: parent.width
                text: conference.tooMany ? L10n.live.format("callsTabTooMany", [4])
                      : conference.error.length > 0 ? page.text(conference.error) : ""
                font: Theme.text.bodySmall
                color: Theme.scheme.error
                wrapMode: Text.Wrap
            }
            Grid {
                width: parent.width
                columns: page.crowded ? 1 : 2
                spacing: 8
                FilledButton {
                    objectName: "conference-audio"
                    tonal: true
                    width: page.crowded ? parent.width : (parent.width - 8) / 2
                    enabled: conference.canGo
                    leftPadding: 44
                    text: page.text("callsTabAudio")
                    onClicked: conference.call(false)
                    Image {
                        x: 16
                        anchors.verticalCenter: parent.verticalCenter
                        width: 20
                        height: 20
                        sourceSize.width: 20
                        sourceSize.height: 20
                        source: page.icon("phone", Theme.scheme.onSecondaryContainer)
                    }
                }
                FilledButton {
                    objectName: "conference-video"
                    width: page.crowded ? parent.width : (parent.width - 8) / 2
                    enabled: conference.canGo
                    leftPadding: 44
                    text: page.text("callsTabVideo")
                    onClicked: conference.call(true)
                    Image {
                        x: 16
                        anchors.verticalCenter: parent.verticalCenter
                        width: 20
                        height: 20
                        visible: !conference.busy
                        sourceSize.width: 20
                        sourceSize.height: 20
                        source: page.icon("videocam", Theme.scheme.onPrimary)
                    }
                    LoadingIndicator {
                        x: 16
                        anchors.verticalCenter: parent.verticalCenter
                        visible: conference.busy
                        width: 18
                        height: 18
                    }
                }
            }
        }
    }

    ConferenceWhenPage {
        anchors.fill: parent
        z: 10
        visible: conference.whenPage !== null
        controller: conference.whenPage
        onClosed: conference.closeWhen()
    }

    SnackBar {
        id: snack
        objectName: "conference-snack"
    }
    Timer {
        id: snackTimer
        interval: 4000
        onTriggered: snack.close()
    }
}
