pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import Orlind.Base
import Orlind.Design
import Orlind.Controls
import Orlind.Settings

// The licences of what the app contains: the app's name and version, then every component
// by name; a component opens its licence texts.
Rectangle {
    id: page
    objectName: "licences-page"
    property var args: ({})
    property string chosen: ""
    color: Theme.tokens.scaffoldBackground
    function t(key) { return Texts.text(L10n, key) }

    LicencesController { id: licences }

    AppBar {
        id: bar
        anchors.top: parent.top
        width: parent.width
        title: page.chosen.length > 0 ? page.chosen : page.t("settingsLicences")
        leading: [
            BackButton {
                objectName: "licences-back"
                onClicked: {
                    if (page.chosen.length > 0) page.chosen = ""
                    else if (AppWide.router) AppWide.router.pop()
                }
            }
        ]
    }

    Flickable {
        id: list
        objectName: "licences-list"
        visible: page.chosen.length === 0
        anchors.top: bar.bottom
        anchors.bottom: parent.bottom
        anchors.horizontalCenter: parent.horizontalCenter
        width: Math.min(parent.width, 640)
        contentHeight: rows.implicitHeight
        clip: true
        Column {
            id: rows
            width: list.width
            Column {
                width: parent.width
                topPadding: 24
                bottomPadding: 16
                spacing: 4
                Text {
                    objectName: "licences-app"
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    textFormat: Text.PlainText
                    font: Theme.text.headlineSmall
                    color: Theme.scheme.onSurface
                    text: licences.appName
                }
                Text {
                    objectName: "licences-version"
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    textFormat: Text.PlainText
                    font: Theme.text.bodyMedium
                    color: Theme.scheme.onSurfaceVariant
                    text: licences.version
                }
                Text {
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    textFormat: Text.PlainText
                    font: Theme.text.bodySmall
                    color: Theme.scheme.onSurfaceVariant
                    text: licences.legalese
                }
            }
            Repeater {
                model: licences.packages
                delegate: ListTile {
                    required property var modelData
                    objectName: "licence-" + modelData.name
                    width: list.width
                    text: modelData.name
                    onClicked: page.chosen = modelData.name
                }
            }
        }
    }

    Flickable {
        objectName: "licence-texts"
        visible: page.chosen.length > 0
        anchors.top: bar.bottom
        anchors.bottom: parent.bottom
        anchors.horizontalCenter: parent.horizontalCenter
        width: Math.min(parent.width, 640)
        contentHeight: texts.implicitHeight + 32
        clip: true
        Column {
            id: texts
            x: 16; y: 16
            width: parent.width - 32
            spacing: 24
            Repeater {
                model: page.chosen.length > 0 ? licences.textsOf(page.chosen) : []
                Text {
                    required property string modelData
                    width: texts.width
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.family: "monospace"
                    font.pixelSize: 12
                    color: Theme.scheme.onSurface
                    text: modelData
                }
            }
        }
    }
}
