import QtQuick
import Orlind.Base
import Orlind.Design
import Orlind.Controls
import Orlind.Groups

// Above the messages of a channel that became a group, until the person
// answered; the question opens by itself once per banner.
Rectangle {
    id: banner
    objectName: "consent-banner"
    property string chatId: ""
    property string groupTitle: ""
    signal failed(string key)
    width: parent ? parent.width : implicitWidth
    implicitHeight: Math.max(48, label.implicitHeight + 24)
    color: Theme.scheme.secondaryContainer

    ConsentController {
        id: controller
        chatId: banner.chatId
        onFailed: (key) => { snack.text = Texts.text(L10n, key); snack.open(); banner.failed(key) }
    }
    function ask() { dialog.ask(banner.groupTitle) }
    // Asked once the banner is up, from the event loop, when it shows.
    Timer { interval: 0; running: true; onTriggered: if (banner.visible) banner.ask() }

    Row {
        x: 16
        anchors.verticalCenter: parent.verticalCenter
        spacing: 12
        Image {
            anchors.verticalCenter: parent.verticalCenter
            source: "image://icon/chats/icons/visibility_off?color=" + Theme.scheme.onSecondaryContainer.toString().substring(1)
            width: 20
            height: 20
        }
        Text {
            id: label
            anchors.verticalCenter: parent.verticalCenter
            width: banner.width - 56 - answer.width
            wrapMode: Text.Wrap
            text: Texts.text(L10n, "gv2ConsentBanner")
            font: Theme.text.bodyMedium
            color: Theme.scheme.onSecondaryContainer
        }
        TextButton {
            id: answer
            objectName: "consent-answer"
            anchors.verticalCenter: parent.verticalCenter
            enabled: !controller.busy
            text: Texts.text(L10n, "gv2ConsentAnswer")
            onClicked: banner.ask()
        }
    }

    ConsentDialog {
        id: dialog
        onAnswered: (stay) => controller.answer(stay)
    }
    SnackBar {
        id: snack
        Timer { running: snack.visible; interval: 3000; onTriggered: snack.close() }
    }
}
