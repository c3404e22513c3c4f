import QtQuick
import QtQuick.Controls
import Orlind.Controls

// One tab of the rail or the tab bar: an icon inside a pill.
Item {
    id: tab
    property int index: 0
    property var tabInfo: ({})
    property bool selected: false
    property bool large: false
    property var colors
    property string label: ""
    property bool reducedMotion: false
    signal activated()

    objectName: tabInfo.key || ""

    readonly property int iconSize: large ? 36 : 32
    readonly property real basePadding: large ? 18 : 16
    // Narrow tabs shrink the side padding, never below 2.
    readonly property real sidePadding: Math.max(2, Math.min(basePadding, (width - iconSize) / 2 - 4))

    Accessible.role: Accessible.Button
    Accessible.name: label
    Accessible.selected: selected
    // A stop of Tab; Space or Return opens the section, as a click does.
    activeFocusOnTab: true
    Keys.onSpacePressed: (event) => { if (!event.isAutoRepeat) tab.activated() }
    Keys.onReturnPressed: (event) => { if (!event.isAutoRepeat) tab.activated() }
    Keys.onEnterPressed: (event) => { if (!event.isAutoRepeat) tab.activated() }

    Rectangle {
        id: pill
        objectName: "tab-pill-" + tab.index
        anchors.centerIn: parent
        width: tab.iconSize + 2 * tab.sidePadding
        height: tab.iconSize + 8
        radius: 100
        color: tab.selected ? tab.colors.primary : Qt.rgba(tab.colors.primary.r, tab.colors.primary.g, tab.colors.primary.b, 0)
        Behavior on color { enabled: !tab.reducedMotion; ColorAnimation { duration: 180; easing.type: Easing.OutCubic } }
        Behavior on width { enabled: !tab.reducedMotion; NumberAnimation { duration: 180; easing.type: Easing.OutCubic } }

        Image {
            objectName: "tab-icon-" + tab.index
            anchors.centerIn: parent
            width: tab.iconSize
            height: tab.iconSize
            sourceSize.width: tab.iconSize * 2; sourceSize.height: tab.iconSize * 2
            source: "image://icon/" + tab.tabInfo.icon + (tab.selected ? "_filled" : "_outlined")
                    + "?color=" + String(tab.selected ? tab.colors.textOnPrimary : tab.colors.textOnSurfaceVariant).substring(1)
        }
        FocusMark { control: tab }
    }

    MouseArea {
        id: area
        anchors.fill: parent
        hoverEnabled: true
        onClicked: tab.activated()
    }
    AppToolTip {
        visible: area.containsMouse && tab.label.length > 0
        text: tab.label
        delay: 600
        presser: area
    }
}
