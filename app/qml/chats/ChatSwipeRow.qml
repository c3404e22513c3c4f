pragma ComponentBehavior: Bound
import QtQuick
import Orlind.Base
import Orlind.Design
import Orlind.Chats

// One chat row with its swipe gestures: towards the reading end the pin and
// mute buttons, towards the start the archive. The row changes no chat itself;
// it reports what was chosen. One row of the whole application is open at a time.
SwipeRowItem {
    id: root
    property string chatId: ""
    property bool pinned: false
    property bool muted: false
    property bool archived: false
    signal pinAsked()
    signal muteAsked()
    signal archiveAsked()
    default property alias content: holder.data
    // Where the chat row goes when it is given by parent rather than as content.
    readonly property Item holderItem: holder

    objectName: "swipe-" + chatId
    readonly property real sign: LayoutMirroring.enabled ? -1 : 1
    property real slide: 0
    property real fold: 1
    property bool archiving: false
    property bool startedOpen: false
    property real lastX: 0
    // Closed, the row is one element that offers the swipe's actions; a hidden row (simple
    // mode) is none at all.
    closed: slide === 0
    Accessible.ignored: !visible
    body: holder
    readonly property string pinKey: pinned ? "unpin" : "actionPin"
    readonly property string muteKey: muted ? "unmute" : "mute"
    readonly property string archiveKey: archived ? "unarchive" : "archiveAction"
    actionLabels: [Texts.text(L10n, pinKey), Texts.text(L10n, muteKey), Texts.text(L10n, archiveKey)]
    onActionAsked: (index) => {
        if (archiving) return
        if (index === 0) pinAsked()
        else if (index === 1) muteAsked()
        else archive()
    }
    implicitHeight: holder.childrenRect.height * fold
    height: implicitHeight
    clip: fold < 1

    // The width of the row, or the fallback while it has no size yet.
    function rowWidth() { return root.width > 0 ? root.width : SwipeRules.fallbackWidth }
    function hex(c) { return c.toString().substring(1) }
    function icon(name, c) { return "image://icon/chats/icons/" + name + "?color=" + hex(c) }
    function animateTo(target) { slideAnim.stop(); slideAnim.to = target; slideAnim.start() }
    function close() {
        if (SwipeRules.openRow === root) SwipeRules.openRow = null
        if (slide !== 0) animateTo(0)
    }
    function act(f) { close(); f() }
    function archive() {
        archiving = true
        if (SwipeRules.openRow === root) SwipeRules.openRow = null
        archiveOut.start()
    }
    // The chat stays where it was (its archive failed): the row comes back whole.
    function restore() {
        archiveOut.stop()
        archiving = false
        fold = 1
        animateTo(0)
    }
    Component.onDestruction: if (SwipeRules.openRow === root) SwipeRules.openRow = null

    Connections {
        target: SwipeRules
        function onOpenRowChanged() {
            if (SwipeRules.openRow !== root && root.slide > 0 && !root.drag.active) root.animateTo(0)
        }
    }

    NumberAnimation {
        id: slideAnim
        target: root; property: "slide"; duration: 220; easing.type: Easing.OutCubic
    }
    SequentialAnimation {
        id: archiveOut
        NumberAnimation {
            target: root; property: "slide"; to: -root.rowWidth(); duration: 180; easing.type: Easing.OutQuad
        }
        NumberAnimation { target: root; property: "fold"; to: 0; duration: 200; easing.type: Easing.OutQuad }
        ScriptAction { script: root.archiveAsked() }
    }

    // The buttons at the start side.
    Row {
        id: startActions
        visible: root.slide > 0
        x: root.sign > 0 ? 0 : root.width - width
        width: root.slide
        height: holder.childrenRect.height
        Repeater {
            model: [
                { key: "swipe-pin-", icon: root.pinned ? "push_pin_outlined" : "push_pin",
                  label: root.pinKey,
                  bg: Theme.scheme.primary, fg: Theme.scheme.onPrimary, run: () => root.pinAsked() },
                { key: "swipe-mute-", icon: root.muted ? "volume_up" : "volume_off",
                  label: root.muteKey,
                  bg: Theme.scheme.tertiary, fg: Theme.scheme.onTertiary, run: () => root.muteAsked() }
            ]
            delegate: Rectangle {
                id: action
                required property var modelData
                objectName: action.modelData.key + root.chatId
                width: root.slide / 2
                height: startActions.height
                color: action.modelData.bg
                clip: true
                Accessible.role: Accessible.Button
                Accessible.name: Texts.text(L10n, action.modelData.label)
                Accessible.onPressAction: root.act(action.modelData.run)
                Column {
                    anchors.centerIn: parent
                    width: 76
                    spacing: 4
                    Image {
                        anchors.horizontalCenter: parent.horizontalCenter
                        source: root.icon(action.modelData.icon, action.modelData.fg)
                        sourceSize.width: 24; sourceSize.height: 24
                    }
                    Text {
                        textFormat: Text.PlainText
                        width: parent.width
                        horizontalAlignment: Text.AlignHCenter
                        text: Texts.text(L10n, action.modelData.label)
                        font: Theme.text.labelSmall
                        color: action.modelData.fg
                        elide: Text.ElideRight
                    }
                }
                TapHandler { onTapped: root.act(action.modelData.run) }
            }
        }
    }

    // What lies behind while the row moves towards the archive: the row's own area,
    // uncovered as the chat row moves away from it.
    Rectangle {
        visible: root.slide < 0
        width: root.width
        height: holder.height
        color: Theme.scheme.secondaryContainer
        Row {
            anchors.verticalCenter: parent.verticalCenter
            x: root.sign > 0 ? parent.width - width - 24 : 24
            spacing: 8
            Text {
                textFormat: Text.PlainText
                anchors.verticalCenter: parent.verticalCenter
                text: Texts.text(L10n, root.archiveKey)
                font: Theme.text.labelLarge
                color: Theme.scheme.onSecondaryContainer
            }
            Image {
                anchors.verticalCenter: parent.verticalCenter
                source: root.icon(root.archived ? "unarchive" : "archive", Theme.scheme.onSecondaryContainer)
                sourceSize.width: 24; sourceSize.height: 24
            }
        }
    }

    Rectangle {
        id: holder
        width: root.width
        height: childrenRect.height
        x: root.slide * root.sign
        color: root.slide !== 0 ? Theme.tokens.scaffoldBackground : "transparent"
    }

    // While open, a tap on the row closes it instead of opening the chat.
    MouseArea {
        objectName: "swipe-row-" + root.chatId
        anchors.fill: holder
        enabled: root.slide > 0.5
        visible: enabled
        onClicked: root.close()
    }

    property alias drag: dragger
    DragHandler {
        id: dragger
        target: null
        xAxis.enabled: true
        yAxis.enabled: false
        enabled: !root.archiving
        // The row under the finger takes the press; a horizontal drag is this handler's.
        grabPermissions: PointerHandler.CanTakeOverFromAnything
        onActiveChanged: {
            if (active) {
                if (SwipeRules.openRow && SwipeRules.openRow !== root) (SwipeRules.openRow as ChatSwipeRow).close()
                root.startedOpen = root.slide > 0
                slideAnim.stop()
                // The row follows the pointer from where it was pressed: the distance
                // moved before the drag was recognised counts too.
                root.lastX = 0
            } else {
                const v = centroid.velocity.x * root.sign
                const r = SwipeRules.release(root.slide, v, root.width)
                if (r === "open") {
                    SwipeRules.openRow = root
                    root.animateTo(SwipeRules.openWidth)
                } else if (r === "archive") {
                    root.archive()
                } else {
                    if (SwipeRules.openRow === root) SwipeRules.openRow = null
                    root.animateTo(0)
                }
            }
        }
        onTranslationChanged: {
            if (!active) return
            const d = (translation.x - root.lastX) * root.sign
            root.lastX = translation.x
            root.slide = SwipeRules.drag(root.slide, d, root.startedOpen, root.width)
        }
    }
}
