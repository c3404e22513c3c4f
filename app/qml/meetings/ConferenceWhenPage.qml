pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Templates as T
import QtQuick.Window
import Orlind.Base
import Orlind.Design
import Orlind.Controls
import Orlind.Meetings

// Now or later: for later the topic, the day, the time and the length of the
// conference. The answer goes back to the page that opened this one.
Rectangle {
    id: page
    objectName: "conference-when-page"
    color: Theme.tokens.scaffoldBackground
    property ConferenceWhenController controller
    signal closed()
    readonly property bool later: controller ? controller.later : false
    readonly property bool crowded: Design.crowdedText(AppWide.settings ? AppWide.settings.textScale : 1.0, page.width)
    function hex(c) { return c.toString().substring(1) }
    function icon(path, c) { return "image://icon/" + path + "?color=" + hex(c) }
    function text(key) { return Texts.text(L10n, key) }

    AppBar {
        id: bar
        anchors.top: parent.top
        width: parent.width
        title: page.text(page.controller && page.controller.video ? "callsTabVideo" : "callsTabAudio")
        leading: [
            IconButton {
                objectName: "conference-when-back"
                icon.source: page.icon("chats/icons/arrow_back", Theme.scheme.onSurface)
                onClicked: page.closed()
            }
        ]
    }

    Flickable {
        id: scroll
        anchors.top: bar.bottom
        anchors.bottom: errorLine.visible ? errorLine.top : goButton.top
        anchors.bottomMargin: 8
        width: Math.min(560, parent.width)
        anchors.horizontalCenter: parent.horizontalCenter
        contentHeight: column.height + 32
        clip: true

        Column {
            id: column
            x: 16
            y: 16
            width: parent.width - 32
            spacing: 12

            Text {
                textFormat: Text.PlainText
                objectName: "conference-when-people"
                width: parent.width
                text: page.controller ? page.controller.people : ""
                font: Theme.text.bodyLarge
                color: Theme.scheme.onSurfaceVariant
                wrapMode: Text.Wrap
                maximumLineCount: 3
                elide: Text.ElideRight
            }

            Column {
                objectName: "conference-when"
                width: parent.width
                spacing: 8
                Repeater {
                    model: [
                        { key: "conference-when-now", title: "conferenceNow", glyph: "meetings/icons/bolt", later: false },
                        { key: "conference-when-later", title: "callsTabSchedule", glyph: "meetings/icons/event", later: true }
                    ]
                    T.AbstractButton {
                        id: choice
                        required property var modelData
                        readonly property bool chosen: page.later === modelData.later
                        objectName: modelData.key
                        width: column.width
                        height: Math.max(56, choiceTitle.implicitHeight + 24)
                        onClicked: page.controller.choose(modelData.later)
                        Accessible.name: page.text(modelData.title)
                        Accessible.checkable: true
                        Accessible.checked: chosen
                        background: Rectangle {
                            radius: 12
                            color: choice.chosen ? Theme.scheme.primaryContainer : Theme.scheme.surfaceContainerHighest
                            border.width: choice.chosen ? 2 : 0
                            border.color: Theme.scheme.primary
                        }
                        Item {
                            anchors.fill: parent
                            Image {
                                id: glyph
                                x: 16
                                anchors.verticalCenter: parent.verticalCenter
                                width: 24
                                height: 24
                                sourceSize.width: 24
                                sourceSize.height: 24
                                source: page.icon(choice.modelData.glyph, choice.chosen ? Theme.scheme.onPrimaryContainer : Theme.scheme.onSurfaceVariant)
                            }
                            Text {
                                id: choiceTitle
                                textFormat: Text.PlainText
                                anchors.left: glyph.right
                                anchors.leftMargin: 16
                                anchors.right: mark.left
                                anchors.rightMargin: 8
                                anchors.verticalCenter: parent.verticalCenter
                                text: page.text(choice.modelData.title)
                                font.pixelSize: Theme.text.titleMedium.pixelSize
                                font.weight: choice.chosen ? Font.DemiBold : Font.Normal
                                color: choice.chosen ? Theme.scheme.onPrimaryContainer : Theme.scheme.onSurface
                                wrapMode: Text.Wrap
                            }
                            Image {
                                id: mark
                                anchors.right: parent.right
                                anchors.rightMargin: 16
                                anchors.verticalCenter: parent.verticalCenter
                                width: 24
                                height: 24
                                visible: choice.chosen
                                sourceSize.width: 24
                                sourceSize.height: 24
                                source: page.icon("chats/icons/check_circle", Theme.scheme.primary)
                            }
                        }
                    }
                }
            }

            // ---- the schedule ----
            Column {
                width: parent.width
                spacing: 12
                visible: page.later

                AppTextField {
                    id: topicField
                    objectName: "conference-when-topic"
                    width: parent.width
                    placeholderText: page.text("meetingTopic")
                    maximumLength: 200
                    inputMethodHints: Qt.ImhNone
                    text: page.controller ? page.controller.topic : ""
                    onTextEdited: page.controller.topic = text
                }
                Text {
                    textFormat: Text.PlainText
                    width: parent.width
                    text: page.text("meetingTopicHint")
                    font: Theme.text.bodySmall
                    color: Theme.scheme.onSurfaceVariant
                    wrapMode: Text.Wrap
                }

                Grid {
                    width: parent.width
                    columns: page.crowded ? 1 : 2
                    spacing: 12
                    WheelColumn {
                        objectName: "conference-when-day"
                        width: page.crowded ? parent.width : (parent.width - 12) * 3 / 5
                        labels: page.controller ? page.controller.dayLabels : []
                        current: page.controller ? page.controller.dayIndex : 0
                        first: page.controller ? page.controller.firstDay : 0
                        onPicked: (index) => { if (page.controller) page.controller.setDay(index) }
                    }
                    Row {
                        objectName: "conference-when-wheels"
                        width: page.crowded ? parent.width : (parent.width - 12) * 2 / 5
                        WheelColumn {
                            objectName: "conference-when-hours"
                            width: parent.width / 2
                            labels: Array.from({ length: 24 }, (_, h) => (h < 10 ? "0" : "") + h)
                            current: page.controller ? page.controller.hour : 0
                            first: page.controller ? page.controller.firstHour : 0
                            onPicked: (index) => { if (page.controller) page.controller.setTime(index, page.controller.minute) }
                        }
                        WheelColumn {
                            objectName: "conference-when-minutes"
                            width: parent.width / 2
                            labels: Array.from({ length: 12 }, (_, m) => (m < 2 ? "0" : "") + m * 5)
                            current: page.controller ? Math.floor(page.controller.minute / 5) : 0
                            first: page.controller ? Math.ceil(page.controller.firstMinute / 5) : 0
                            onPicked: (index) => { if (page.controller) page.controller.setTime(page.controller.hour, index * 5) }
                        }
                    }
                }

                Text {
                    textFormat: Text.PlainText
                    objectName: "conference-when-zone"
                    width: parent.width
                    text: page.controller ? L10n.live.format("meetingYourZone", [page.controller.zoneLabel]) : ""
                    font: Theme.text.bodyMedium
                    color: Theme.scheme.onSurfaceVariant
                    wrapMode: Text.Wrap
                }

                Text {
                    textFormat: Text.PlainText
                    text: page.text("meetingDuration")
                    font: Theme.text.titleSmall
                    color: Theme.scheme.onSurface
                }
                Flow {
                    width: parent.width
                    spacing: 8
                    Repeater {
                        model: page.controller ? page.controller.durations : []
                        T.AbstractButton {
                            id: chip
                            required property int modelData
                            readonly property bool chosen: page.controller && page.controller.duration === modelData
                            objectName: "conference-when-duration-" + modelData
                            height: 32
                            width: implicitContentWidth + 24
                            onClicked: page.controller.duration = modelData
                            Accessible.name: L10n.live.format("meetingDurationMinutes", [chip.modelData])
                            Accessible.checkable: true
                            Accessible.checked: chosen
                            background: Rectangle {
                                radius: 8
                                color: chip.chosen ? Theme.scheme.secondaryContainer : "transparent"
                                border.width: chip.chosen ? 0 : 1
                                border.color: Theme.scheme.outline
                            }
                            contentItem: Text {
                                    textFormat: Text.PlainText
                                text: L10n.live.format("meetingDurationMinutes", [chip.modelData])
                                font: Theme.text.labelLarge
                                color: chip.chosen ? Theme.scheme.onSecondaryContainer : Theme.scheme.onSurfaceVariant
                                horizontalAlignment: Text.AlignHCenter
                                verticalAlignment: Text.AlignVCenter
                            }
                        }
                    }
                }

                Text {
                    textFormat: Text.PlainText
                    width: parent.width
                    text: page.text("conferenceReminders")
                    font: Theme.text.bodySmall
                    color: Theme.scheme.onSurfaceVariant
                    wrapMode: Text.Wrap
                }
            }
        }
    }

    // Right above the button, outside the scrolling list: what stops the answer is seen
    // where the person pressed, whatever the window's height.
    Text {
        id: errorLine
        textFormat: Text.PlainText
        objectName: "conference-when-error"
        visible: page.controller !== null && page.controller.error.length > 0
        anchors.bottom: goButton.top
        anchors.bottomMargin: 8
        anchors.horizontalCenter: parent.horizontalCenter
        width: Math.min(560, parent.width) - 32
        text: page.controller && page.controller.error.length > 0 ? page.text(page.controller.error) : ""
        font: Theme.text.bodyMedium
        color: Theme.scheme.error
        wrapMode: Text.Wrap
        Accessible.role: Accessible.AlertMessage
        Accessible.name: text
    }

    FilledButton {
        id: goButton
        objectName: "conference-when-go"
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 16
        anchors.horizontalCenter: parent.horizontalCenter
        width: Math.min(560, parent.width) - 32
        height: 52
        leftPadding: 48
        text: page.text(page.later ? "conferenceSave" : "conferenceStart")
        onClicked: page.controller.go()
        Image {
            x: 20
            anchors.verticalCenter: parent.verticalCenter
            width: 22
            height: 22
            sourceSize.width: 22
            sourceSize.height: 22
            source: page.icon(page.later ? "chats/icons/done"
                              : page.controller && page.controller.video ? "chats/icons/videocam" : "chats/icons/phone",
                              Theme.scheme.onPrimary)
        }
    }
}
