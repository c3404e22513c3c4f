pragma ComponentBehavior: Bound
import QtQuick
import Orlind.Design
import Orlind.Controls

// "Another time": unfolds into every callback choice of the secretary's card, the first too.
Item {
    id: more
    property var choices: []
    property var l10n
    property bool simpleMode: false
    property string keyPrefix: "call"
    property bool unfolded: false
    signal chosen(int minutes)
    implicitWidth: unfolded ? flow.implicitWidth : button.implicitWidth
    implicitHeight: unfolded ? flow.implicitHeight : button.implicitHeight

    TextButton {
        id: button
        objectName: more.keyPrefix + "-callback-more"
        visible: !more.unfolded
        anchors.horizontalCenter: parent.horizontalCenter
        implicitHeight: more.simpleMode ? 56 : 44
        text: more.l10n ? more.l10n.callSecretaryCallbackMore : ""
        onClicked: more.unfolded = true
    }
    Flow {
        id: flow
        objectName: more.keyPrefix + "-callback-choices"
        visible: more.unfolded
        width: parent.width
        spacing: 8
        Repeater {
            model: more.choices
            delegate: FilledButton {
                required property var modelData
                objectName: more.keyPrefix + "-callback-choice-" + modelData
                tonal: true
                implicitHeight: more.simpleMode ? 56 : 44
                text: more.l10n ? more.l10n.live.format("callSecretaryCallback", [modelData]) : ""
                onClicked: more.chosen(modelData)
            }
        }
    }
}
