pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T
import Orlind.Base
import Orlind.Design

// The card of a running secretary call: who the secretary is talking to and what it is
// doing, the last lines of the talk while expanded, and the owner's two actions. A tap
// on the header folds and unfolds it.
Rectangle {
    id: card
    objectName: "secretary-live-card"
    property var live: null
    property bool simple: false
    property bool expanded: true
    function t(key) { return L10n && key.length > 0 ? L10n.live.format(key, []) : "" }
    function f(key, args) { return L10n ? L10n.live.format(key, args) : "" }
    function hex(c) { return c.toString().substring(1) }

    readonly property bool urgent: live ? live.urgent : false
    readonly property string caller: live && live.from.length > 0 ? live.from : t("secretaryLiveHidden")
    readonly property var lines: live ? live.lines : []
    readonly property string partial: live ? live.partial : ""
    readonly property string subline: {
        const label = live ? t(live.phaseLabelKey) : ""
        return live && live.who.length > 0 ? label + " · " + live.who : label
    }

    radius: 16
    color: Theme.scheme.surfaceContainerHighest
    border.width: urgent ? 2 : 0
    border.color: Theme.scheme.error
    implicitHeight: content.implicitHeight + 24

    // The raised card's shadow.
    Rectangle {
        z: -1
        anchors.fill: parent
        anchors.topMargin: 4
        anchors.bottomMargin: -6
        anchors.leftMargin: -2
        anchors.rightMargin: -2
        radius: card.radius + 2
        color: "#000000"
        opacity: 0.18
    }

    ColumnLayout {
        id: content
        anchors { left: parent.left; right: parent.right; top: parent.top; margins: 12 }
        spacing: 8

        Item {
            objectName: "secretary-live-toggle"
            Layout.fillWidth: true
            implicitHeight: Math.max(40, header.implicitHeight)
            Accessible.role: Accessible.Button
            Accessible.name: headline.text
            TapHandler { onTapped: card.expanded = !card.expanded }
            RowLayout {
                id: header
                anchors.fill: parent
                spacing: 12
                SecretaryGlyph {
                    objectName: "secretary-live-glyph"
                    active: false
                    color: card.urgent ? Theme.scheme.error : Theme.scheme.primary
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 2
                    Text {
                        id: headline
                        objectName: "secretary-live-headline"
                        Layout.fillWidth: true
                        textFormat: Text.PlainText
                        text: card.f("secretaryLiveTalking", [card.caller])
                        font.family: (card.simple ? Theme.text.titleLarge : Theme.text.titleMedium).family
                        font.pixelSize: (card.simple ? Theme.text.titleLarge : Theme.text.titleMedium).pixelSize
                        font.bold: true
                        color: Theme.scheme.onSurface
                        wrapMode: Text.Wrap
                        maximumLineCount: 2
                        elide: Text.ElideRight
                    }
                    Text {
                        objectName: "secretary-live-phase"
                        Layout.fillWidth: true
                        visible: text.length > 0
                        textFormat: Text.PlainText
                        text: card.subline
                        font: Theme.text.bodyMedium
                        color: Theme.scheme.onSurfaceVariant
                        elide: Text.ElideRight
                    }
                }
                Image {
                    width: 24; height: 24
                    sourceSize.width: 24; sourceSize.height: 24
                    source: "image://icon/chats/icons/" + (card.expanded ? "arrow_down" : "arrow_up")
                            + "?color=" + card.hex(Theme.scheme.onSurfaceVariant)
                }
            }
        }

        Flickable {
            id: transcript
            objectName: "secretary-live-transcript"
            Layout.fillWidth: true
            visible: card.expanded && (card.lines.length > 0 || card.partial.length > 0)
            Layout.preferredHeight: Math.min(220, talk.implicitHeight)
            contentHeight: talk.implicitHeight
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            // Kept at its end as lines come.
            onContentHeightChanged: contentY = Math.max(0, contentHeight - height)
            onHeightChanged: contentY = Math.max(0, contentHeight - height)
            Column {
                id: talk
                width: transcript.width
                spacing: 4
                Repeater {
                    model: card.lines
                    Text {
                        required property var modelData
                        objectName: "secretary-live-line"
                        width: talk.width
                        textFormat: Text.StyledText
                        wrapMode: Text.Wrap
                        font: Theme.text.bodyMedium
                        color: Theme.scheme.onSurface
                        text: "<font color=\"" + (modelData.secretary ? Theme.scheme.primary : Theme.scheme.onSurface)
                              + "\"><b>" + card.plain(card.t(modelData.secretary ? "secretaryTitle" : "secretaryLiveCaller"))
                              + ": </b></font>" + card.plain(modelData.text)
                    }
                }
                Text {
                    objectName: "secretary-live-partial"
                    width: talk.width
                    visible: card.partial.length > 0
                    textFormat: Text.StyledText
                    wrapMode: Text.Wrap
                    font: Theme.text.bodyMedium
                    color: Theme.scheme.onSurfaceVariant
                    text: "<i><b>" + card.plain(card.t("secretaryLiveCaller"))
                          + ": </b>" + card.plain(card.partial) + "…</i>"
                }
            }
        }

        RowLayout {
            Layout.fillWidth: true
            spacing: 8
            LiveButton {
                objectName: "secretary-live-takeover"
                Layout.fillWidth: true
                enabled: card.live ? card.live.canTakeOver : false
                text: card.t("secretaryTakeOver")
                iconName: "chats/icons/phone"
                ink: Theme.scheme.primary
                outline: Theme.scheme.outline
                onClicked: if (card.live) card.live.takeOver()
            }
            LiveButton {
                objectName: "secretary-live-end"
                Layout.fillWidth: true
                enabled: card.live ? card.live.canHangUp : false
                text: card.t("secretaryHangUp")
                iconName: "calls/icons/call_end"
                ink: Theme.scheme.onError
                fill: Theme.scheme.error
                onClicked: if (card.live) card.live.hangUp()
            }
        }
    }

    // Text for the styled transcript lines, with its markup characters shown as text.
    function plain(s) {
        return String(s).replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;")
                        .replace(/"/g, "&quot;").replace(/'/g, "&#39;")
    }

    component LiveButton: T.Button {
        id: button
        property string iconName
        property color ink
        property color fill: "transparent"
        property color outline: "transparent"
        implicitHeight: card.simple ? 56 : 44
        opacity: enabled ? 1 : 0.38
        font: Theme.tokens.buttonText
        contentItem: Item {
            implicitWidth: children[0].implicitWidth
            Row {
                anchors.centerIn: parent
                spacing: 8
                Image {
                    anchors.verticalCenter: parent.verticalCenter
                    width: 20; height: 20
                    sourceSize.width: 20; sourceSize.height: 20
                    source: "image://icon/" + button.iconName + "?color=" + card.hex(button.ink)
                }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    width: Math.min(implicitWidth, Math.max(0, button.availableWidth - 28))
                    textFormat: Text.PlainText
                    text: button.text
                    font: button.font
                    color: button.ink
                    maximumLineCount: 1
                    elide: Text.ElideRight
                }
            }
        }
        background: Rectangle {
            radius: height / 2
            color: button.fill
            border.width: button.outline.a > 0 ? 1 : 0
            border.color: button.outline
            Rectangle {
                anchors.fill: parent
                radius: parent.radius
                color: button.ink
                opacity: button.pressed ? 0.12 : (button.hovered ? 0.08 : 0)
            }
        }
        Accessible.role: Accessible.Button
        Accessible.name: text
    }
}
