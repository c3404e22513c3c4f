pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import Orlind.Base
import Orlind.Design
import Orlind.Controls
import Orlind.Secretary

// The secretary's settings: the calls duty, the duties still to come, the model and how
// the secretary talks about the owner.
Rectangle {
    id: page
    objectName: "secretary-settings"
    color: Theme.tokens.scaffoldBackground
    property var args: ({})
    readonly property bool simple: AppWide.settings ? AppWide.settings.simpleMode : false
    function t(key) { return Texts.text(L10n, key) }
    function icon(name, color) { return "image://icon/chats/icons/" + name + "?color=" + color.toString().substring(1) }

    SecretaryDutyModel { id: duty }

    AppBar {
        id: bar
        anchors.top: parent.top
        width: parent.width
        title: page.t("secretaryTitle")
        leading: [
            BackButton {
                objectName: "secretary-settings-back"
                onClicked: AppWide.router.back()
            }
        ]
    }
    Flickable {
        objectName: "secretary-settings-list"
        anchors.top: bar.bottom
        anchors.bottom: parent.bottom
        anchors.horizontalCenter: parent.horizontalCenter
        width: Math.min(parent.width, 640)
        contentHeight: column.implicitHeight + 24
        clip: true
        ColumnLayout {
            id: column
            width: parent.width
            spacing: 0
            ListTile {
                id: callsRow
                objectName: "secretary-calls-switch"
                Layout.fillWidth: true
                Layout.minimumHeight: page.simple ? 64 : 0
                enabled: !duty.switching
                text: page.t("secretaryDutyCalls")
                subtitle: page.t("secretaryDutyCallsHint")
                leading: Component { SecretaryGlyph { size: 24; active: false } }
                trailing: Component {
                    AppSwitch {
                        objectName: "secretary-calls-switch-toggle"
                        enabled: !duty.switching
                        checked: duty.calls
                        onToggled: duty.setCalls(checked)
                    }
                }
                onClicked: duty.setCalls(!duty.calls)
            }
            ForwardingTile {
                Layout.fillWidth: true
                simple: page.simple
            }
            ListTile {
                objectName: "secretary-mail"
                Layout.fillWidth: true
                Layout.minimumHeight: page.simple ? 64 : 0
                text: page.t("secretaryDutyMail")
                subtitle: page.t("secretaryDutyMailHintDesktop")
                leading: Component { Image { width: 24; height: 24; sourceSize.width: 24; sourceSize.height: 24; source: page.icon("chat_bubble_outline", Theme.scheme.onSurfaceVariant) } }
                trailing: Component {
                    Rectangle {
                        implicitWidth: soon.implicitWidth + 20
                        implicitHeight: 28
                        radius: 8
                        color: Theme.scheme.secondaryContainer
                        Text {
                            id: soon
                            anchors.centerIn: parent
                            textFormat: Text.PlainText
                            text: page.t("secretarySoon")
                            font: Theme.text.labelMedium
                            color: Theme.scheme.onSecondaryContainer
                        }
                    }
                }
            }
            ListTile {
                objectName: "secretary-meetings"
                Layout.fillWidth: true
                Layout.minimumHeight: page.simple ? 64 : 0
                text: page.t("secretaryDutyMeetings")
                subtitle: page.t("secretaryDutyMeetingsHint")
                leading: Component { Image { width: 24; height: 24; sourceSize.width: 24; sourceSize.height: 24; source: page.icon("group", Theme.scheme.onSurfaceVariant) } }
                trailing: Component { Image { width: 24; height: 24; sourceSize.width: 24; sourceSize.height: 24; source: page.icon("chevron_right", Theme.scheme.onSurfaceVariant) } }
                onClicked: duty.openCalls()
            }
            Text {
                Layout.leftMargin: 16
                Layout.topMargin: 20
                Layout.bottomMargin: 8
                textFormat: Text.PlainText
                text: page.t("secretaryModel")
                font: Theme.text.titleSmall
                color: Theme.scheme.primary
            }
            ModelKeySection {
                Layout.fillWidth: true
                Layout.leftMargin: 16
                Layout.rightMargin: 16
                simple: page.simple
            }
            SecretaryPersonaSection {
                objectName: "secretary-persona"
                Layout.fillWidth: true
                Layout.leftMargin: 16
                Layout.rightMargin: 16
                simple: page.simple
            }
        }
    }
}
