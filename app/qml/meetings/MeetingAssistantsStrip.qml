pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T
import Orlind.Base
import Orlind.Design
import Orlind.Controls
import Orlind.Meetings

// The meeting assistants on the group-call page, top to bottom: the chips (the secretary
// is on; the assistants panel), a participant's consent card, the notes of a missing
// transcriber and of an error, and the expert's answer. The panel opens in the window's
// overlay and goes with the strip.
ColumnLayout {
    id: strip
    objectName: "meeting-assistants-strip"
    property var view: MeetingsState.meetingAssistants
    property bool simple: AppWide.settings ? AppWide.settings.simpleMode : false
    // The open panel, or null.
    property var panel: null
    // The window's overlay, where the panel lies over the whole page.
    readonly property Item overlayLayer: T.Overlay.overlay
    readonly property bool chips: strip.view !== null && (strip.view.secretaryChip || strip.view.assistantsChip)
    function t(key) { return Texts.text(L10n, key) }
    function hex(c) { return c.toString().substring(1) }
    function openPanel() {
        if (strip.panel !== null || !strip.overlayLayer) return
        strip.panel = panelComponent.createObject(strip.overlayLayer, { view: strip.view, simple: strip.simple })
        strip.panel.closed.connect(strip.closePanel)
    }
    function closePanel() {
        if (strip.panel === null) return
        strip.panel.destroy()
        strip.panel = null
    }
    spacing: 8
    visible: strip.view !== null && (strip.chips || strip.view.consentShown || strip.view.noTranscriber
                                     || strip.view.errorShown || strip.view.answerShown)
    Binding { target: strip.view; property: "screenLocale"; value: L10n ? L10n.localeName : "en"; when: strip.view !== null }
    Component.onDestruction: strip.closePanel()

    Component {
        id: panelComponent
        MeetingAssistantsPanel {}
    }

    Flow {
        Layout.fillWidth: true
        visible: strip.chips
        spacing: 8
        Chip {
            objectName: "meeting-secretary-on"
            visible: strip.view !== null && strip.view.secretaryChip
            iconName: "meetings/icons/note"
            text: strip.t("meetingSecretaryOn")
            interactive: false
            // Announced when it appears.
            Accessible.role: Accessible.AlertMessage
        }
        Chip {
            id: assistantsChip
            objectName: "meeting-assistants-open"
            visible: strip.view !== null && strip.view.assistantsChip
            iconName: "meetings/icons/sparkle"
            text: strip.t("meetingAssistants")
            onClicked: strip.openPanel()
            AppToolTip { visible: assistantsChip.hovered; text: strip.t("meetingAssistants") }
        }
    }

    MeetingConsentCard {
        Layout.fillWidth: true
        visible: strip.view !== null && strip.view.consentShown
        text: strip.view !== null ? strip.view.consentText : ""
        simple: strip.simple
        onAnswer: agree => strip.view.answerConsent(agree)
    }

    MeetingNote {
        objectName: "meeting-no-transcriber"
        Layout.fillWidth: true
        visible: strip.view !== null && strip.view.noTranscriber
        iconName: "chats/icons/info_outline"
        ink: Theme.scheme.onSurfaceVariant
        text: strip.t("meetingNoTranscriber")
    }

    MeetingNote {
        objectName: "meeting-error"
        Layout.fillWidth: true
        visible: strip.view !== null && strip.view.errorShown
        iconName: "chats/icons/error_outline"
        ink: Theme.scheme.error
        text: strip.view !== null ? strip.view.errorText : ""
        buttonText: strip.t("meetingClose")
        buttonKey: "meeting-error-close"
        onButtonClicked: strip.view.clearError()
    }

    MeetingAnswerCard {
        Layout.fillWidth: true
        visible: strip.view !== null && strip.view.answerShown
        view: strip.view
    }

    component Chip: T.Button {
        id: chip
        property string iconName
        property bool interactive: true
        implicitHeight: strip.simple ? 48 : 36
        implicitWidth: chip.implicitContentWidth + 24
        focusPolicy: chip.interactive ? Qt.StrongFocus : Qt.NoFocus
        hoverEnabled: chip.interactive
        font: Theme.text.labelLarge
        contentItem: Item {
            implicitWidth: children[0].implicitWidth
            Row {
                anchors.centerIn: parent
                spacing: 6
                Image {
                    anchors.verticalCenter: parent.verticalCenter
                    width: strip.simple ? 22 : 18; height: width
                    sourceSize.width: width; sourceSize.height: height
                    source: "image://icon/" + chip.iconName + "?color=" + strip.hex(Theme.scheme.onSecondaryContainer)
                }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    textFormat: Text.PlainText
                    text: chip.text
                    font.family: chip.font.family
                    font.pixelSize: strip.simple ? chip.font.pixelSize + 3 : chip.font.pixelSize
                    font.weight: Font.Medium
                    color: Theme.scheme.onSecondaryContainer
                }
            }
        }
        background: Rectangle {
            radius: height / 2
            color: Theme.scheme.secondaryContainer
            Rectangle {
                anchors.fill: parent
                radius: parent.radius
                color: Theme.scheme.onSecondaryContainer
                opacity: chip.pressed ? 0.12 : chip.hovered ? 0.08 : 0
            }
        }
        Accessible.role: Accessible.Button
        Accessible.name: chip.text
    }
}
