pragma ComponentBehavior: Bound
import QtQuick
import Orlind.Base
import Orlind.Calls
import Orlind.Chats
import Orlind.Controls

// The app-wide host of the one-to-one call: the screens inside it, the incoming call over
// them, the full call page, or a return bar above them while the call is minimised.
Item {
    id: host
    objectName: "CallHost"
    anchors.fill: parent
    default property alias content: screens.data
    // The app's call (its host's model), given by the root view; the call's pages below read
    // the same call, the catalogue and the settings' simple mode.
    required property var call
    readonly property bool simpleMode: AppWide.settings ? AppWide.settings.simpleMode : false
    // While the app is locked nothing of the call shows (the peer's name and picture): the lock
    // screen beneath covers the window. The call itself goes on.
    readonly property bool locked: AppWide.appLock ? AppWide.appLock.locked : false
    // An ended call comes back on its page, even when it ended minimised.
    readonly property bool minimisedCall: call.present && call.minimised && !call.incoming && !call.ended
    readonly property bool barShown: minimisedCall && !locked

    CallReturnBar {
        id: bar
        visible: host.barShown
        simpleMode: host.simpleMode
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        call: host.call
        l10n: L10n
    }
    Item {
        id: screens
        anchors.fill: parent
        anchors.topMargin: host.barShown ? bar.height : 0
    }
    // Made while they show, with the host's call.
    ComponentSlot {
        anchors.fill: parent
        fill: true
        visible: !host.locked
        active: host.call.present && !host.minimisedCall && !host.call.incoming
        component: CallPage { call: host.call; l10n: L10n; simpleMode: host.simpleMode }
    }
    ComponentSlot {
        anchors.fill: parent
        fill: true
        visible: !host.locked
        active: host.call.present && host.call.incoming
        component: CallIncomingOverlay { call: host.call; l10n: L10n; simpleMode: host.simpleMode }
    }
    // A call refused because the peer's security code changed: call anyway, compare or leave it.
    Item {
        anchors.fill: parent
        z: 30
        visible: !host.locked
        // Made at the first question.
        LazySlot {
            id: trustDialog
            anchors.fill: parent
            component: BrokenTrustDialog { onAnswered: (choice) => host.call.answerTrust(choice) }
        }
    }
    Connections {
        target: host.call
        function onTrustAsked(kind, name) { (trustDialog.make() as BrokenTrustDialog).ask(name, kind) }
    }
}
