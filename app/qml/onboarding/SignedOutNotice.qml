import QtQuick
import QtQuick.Layouts
import Orlind.Base
import Orlind.Design
import Orlind.Controls

// Tells the person that the service signed this device out; placed on the
// registration start and phone-number screens. Nothing while hidden.
Item {
    id: root
    readonly property var notice: AppWide.signedOutNotice
    readonly property bool shown: notice !== null && notice.visible
    readonly property color ink: Theme.scheme.onErrorContainer
    readonly property string inkHex: ink.toString().substring(1)

    visible: shown
    implicitWidth: 360
    implicitHeight: shown ? card.height + 24 : 0

    Rectangle {
        id: card
        objectName: "signed-out-notice"
        width: root.width
        height: row.implicitHeight + 12 + 16
        radius: Theme.tokens.cardRadius
        color: Theme.scheme.errorContainer

        RowLayout {
            id: row
            anchors.fill: parent
            anchors.leftMargin: 16
            anchors.topMargin: 12
            anchors.rightMargin: 4
            anchors.bottomMargin: 16
            spacing: 0

            Image {
                Layout.alignment: Qt.AlignTop
                Layout.topMargin: 4
                source: "image://icon/onboarding/icons/info?color=" + root.inkHex
                sourceSize.width: 24; sourceSize.height: 24
                width: 24
                height: 24
            }
            Item { implicitWidth: 12 }
            ColumnLayout {
                Layout.fillWidth: true
                Layout.alignment: Qt.AlignTop
                Layout.topMargin: 4
                spacing: 4
                Text {
                    objectName: "signed-out-notice-title"
                    Layout.fillWidth: true
                    text: Texts.text(L10n, "loggedOutTitle")
                    font: Theme.text.titleMedium
                    color: root.ink
                    wrapMode: Text.Wrap
                }
                Text {
                    Layout.fillWidth: true
                    text: Texts.text(L10n, "loggedOutTextDesktop")
                    font: Theme.text.bodyMedium
                    color: root.ink
                    wrapMode: Text.Wrap
                }
            }
            IconButton {
                id: close
                objectName: "signed-out-notice-close"
                Layout.alignment: Qt.AlignTop
                icon.source: "image://icon/chats/icons/close?color=" + root.inkHex
                icon.color: root.ink
                Accessible.name: Texts.text(L10n, "ok")
                onClicked: root.notice.dismiss()
                AppToolTip {
                    visible: close.hovered
                    text: Texts.text(L10n, "ok")
                }
            }
        }
    }
}
