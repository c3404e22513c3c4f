import QtQuick
import Orlind.Design

// A flat card in the low surface colour; the outer margins are part of it, so
// it can be laid out edge to edge.
Item {
    id: root
    default property alias content: inner.data
    property real padding: 16
    readonly property real marginH: Theme.tokens.cardMarginH
    readonly property real marginV: Theme.tokens.cardMarginV
    implicitWidth: inner.childrenRect.width + 2 * (marginH + padding)
    implicitHeight: inner.childrenRect.height + 2 * (marginV + padding)

    Rectangle {
        objectName: "card-surface"
        anchors.fill: parent
        anchors.leftMargin: root.marginH
        anchors.rightMargin: root.marginH
        anchors.topMargin: root.marginV
        anchors.bottomMargin: root.marginV
        radius: Theme.tokens.cardRadius
        color: Theme.tokens.cardColor
        Item {
            id: inner
            anchors.fill: parent
            anchors.margins: root.padding
        }
    }
}
