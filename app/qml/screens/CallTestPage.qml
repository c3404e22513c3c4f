pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import Orlind.Base
import Orlind.Design
import Orlind.Controls
import Orlind.App

// The call self-test: the relay alone carries this side's voice back to it, over UDP, then TCP.
Rectangle {
    id: page
    objectName: "call-test-page"
    color: Theme.tokens.scaffoldBackground
    property var args: ({})
    readonly property var test: AppState.callTest
    function t(key) { return Texts.text(L10n, key) }
    function icon(name, c) { return "image://icon/chats/icons/" + name + "?color=" + c.toString().substring(1) }
    function detail(row) {
        const parts = row.keys.map(k => page.t(k))
        return parts.concat(row.extras).join(" · ")
    }
    Component.onDestruction: if (test) test.close()

    AppBar {
        id: bar
        anchors.top: parent.top
        width: parent.width
        title: page.t("callTestTitle")
        leading: [
            BackButton {
                objectName: "call-test-back"
                onClicked: AppWide.router.pop()
            }
        ]
    }
    ColumnLayout {
        anchors.top: bar.bottom
        anchors.horizontalCenter: parent.horizontalCenter
        width: Math.min(parent.width, 640) - 32
        anchors.topMargin: 16
        spacing: 12
        Text {
            Layout.fillWidth: true
            wrapMode: Text.WordWrap
            text: page.t("callTestHint")
            color: Theme.scheme.onSurfaceVariant
            font.pixelSize: 15
        }
        FilledButton {
            objectName: "call-test-run"
            enabled: !page.test.running && !page.test.callBusy
            text: page.test.running ? page.t("callTestRunning") : page.t("callTestRun")
            onClicked: page.test.run()
        }
        Text {
            objectName: "call-test-busy"
            visible: page.test.callBusy
            text: page.t("callBusyNow")
            color: Theme.scheme.error
            font.pixelSize: 14
        }
        Text {
            textFormat: Text.PlainText
            objectName: "call-test-error"
            visible: page.test.errorKey.length > 0
            text: page.test.errorKey.length > 0 ? page.t(page.test.errorKey) : ""
            color: Theme.scheme.error
            font.pixelSize: 14
        }
        Repeater {
            model: page.test.results
            delegate: RowLayout {
                id: result
                required property var model
                objectName: result.model.key
                Layout.fillWidth: true
                spacing: 12
                Rectangle {
                    Layout.preferredWidth: 24
                    Layout.preferredHeight: 24
                    radius: 12
                    color: result.model.connected ? Theme.scheme.primary : Theme.scheme.error
                    Text {
                        textFormat: Text.PlainText
                        anchors.centerIn: parent
                        text: result.model.connected ? "✓" : "!"
                        color: result.model.connected ? Theme.scheme.onPrimary : Theme.scheme.onError
                        font.bold: true
                    }
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 2
                    Text { textFormat: Text.PlainText; text: page.t(result.model.titleKey); font.pixelSize: 16; color: Theme.scheme.onSurface }
                    Text {
                        textFormat: Text.PlainText
                        objectName: result.model.key + "-detail"
                        Layout.fillWidth: true
                        wrapMode: Text.WordWrap
                        text: page.detail(result.model)
                        color: Theme.scheme.onSurfaceVariant
                        font.pixelSize: 13
                    }
                }
            }
        }
    }
}
