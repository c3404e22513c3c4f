import QtQuick
import Orlind.Base
import Orlind.Design
import Orlind.Controls

// A call as one service line: its icon and "title · duration or time". With a call-back
// action it is a button that calls the peer again.
ServiceChip {
    id: chip
    // A call line as the list gives it: titleKey, detail, icon, missed.
    property var record: ({})
    property bool callBack: false
    property bool simple: false
    signal callBackAsked()

    readonly property string lineText: record && record.titleKey
                                       ? Texts.text(L10n, record.titleKey) + " · " + record.detail : ""
    text: lineText
    large: simple
    iconSource: record && record.icon
                ? "image://icon/chats/icons/" + record.icon + "?color=" + foreground.toString().substring(1) : ""

    Accessible.role: callBack ? Accessible.Button : Accessible.StaticText
    Accessible.name: lineText
    Accessible.description: callBack ? Texts.text(L10n, "callBackHint") : ""

    MouseArea {
        id: tap
        objectName: "call-line-tap"
        enabled: chip.callBack
        anchors.centerIn: parent
        width: parent.width - 48
        height: parent.height - 16
        hoverEnabled: true
        cursorShape: chip.callBack ? Qt.PointingHandCursor : Qt.ArrowCursor
        onClicked: chip.callBackAsked()
        AppToolTip { visible: tap.containsMouse && chip.callBack; text: Texts.text(L10n, "callBackHint") }
    }
}
