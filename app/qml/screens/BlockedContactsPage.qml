pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import Orlind.Base
import Orlind.Design
import Orlind.Controls
import Orlind.Safety
import Orlind.Chats
import Orlind.Profile
import Orlind.App

// The people the account blocked, in the service's order; each row unblocks at once.
Rectangle {
    id: page
    objectName: "blocked-page"
    color: Theme.tokens.scaffoldBackground
    property var args: ({})

    BlockedContactsController { id: list }
    BlockConfirm { id: confirm }

    AppBar {
        id: bar
        anchors.top: parent.top
        width: parent.width
        title: Texts.text(L10n, "safetyBlockedContacts")
        leading: [
            BackButton {
                objectName: "blocked-back"
                onClicked: AppWide.router.pop()
            }
        ]
    }

    Item {
        id: body
        anchors.top: bar.bottom
        anchors.bottom: parent.bottom
        anchors.horizontalCenter: parent.horizontalCenter
        width: Math.min(parent.width, 640)

        LoadingIndicator {
            objectName: "blocked-loading"
            anchors.centerIn: parent
            visible: list.state === "loading"
        }
        Text {
            textFormat: Text.PlainText
            objectName: list.state === "failed" ? "blocked-error" : "blocked-empty"
            visible: list.state === "failed" || list.state === "empty"
            anchors.centerIn: parent
            width: parent.width - 48
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: list.state === "failed" ? list.errorText : Texts.text(L10n, "safetyBlockedEmpty")
            font: Theme.text.bodyLarge
            color: Theme.scheme.onSurfaceVariant
        }
        Flickable {
            objectName: "blocked-list"
            visible: list.state === "loaded"
            anchors.fill: parent
            contentHeight: column.implicitHeight + 24
            clip: true
            ColumnLayout {
                id: column
                width: parent.width
                spacing: 0
                Text {
                    Layout.fillWidth: true
                    Layout.margins: 16
                    text: Texts.text(L10n, "safetyBlockedHint")
                    font: Theme.text.bodyMedium
                    color: Theme.scheme.onSurfaceVariant
                    wrapMode: Text.Wrap
                }
                Repeater {
                    model: list.rows
                    delegate: Item {
                        id: row
                        required property var model
                        readonly property string text: PhoneFormat.bidi(row.model.name, AppState.app.rightToLeft)
                        objectName: "blocked-" + row.model.userId
                        Layout.fillWidth: true
                        implicitHeight: 64
                        RowLayout {
                            anchors.fill: parent
                            anchors.leftMargin: 16
                            anchors.rightMargin: 16
                            spacing: 16
                            PersonAvatar { size: 22; name: row.model.name }
                            Text {
                                textFormat: Text.PlainText
                                Layout.fillWidth: true
                                text: row.text
                                font: Theme.tokens.listTileTitle
                                color: Theme.tokens.listTileTitleColor
                                elide: Text.ElideRight
                            }
                            OutlinedButton {
                                objectName: "unblock-" + row.model.userId
                                text: Texts.text(L10n, "safetyUnblock")
                                enabled: !confirm.busy
                                onClicked: confirm.run(row.model.userId, row.model.name, false)
                            }
                        }
                    }
                }
            }
        }
    }
}
