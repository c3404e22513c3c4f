pragma ComponentBehavior: Bound
import QtQuick
import Orlind.Base
import Orlind.Design
import Orlind.Controls
import Orlind.Chats

// What the chat list's search finds: chats, contacts without a chat, and
// messages, each section only when it has entries.
Rectangle {
    id: root
    property string query: ""
    // Up from the first result: the keys go back to the field the query is typed in.
    signal leftAtTop()
    color: Theme.tokens.scaffoldBackground
    readonly property bool rtl: LayoutMirroring.enabled
    function shown(phone) { return PhoneFormat.shown(phone, root.rtl) }
    function title(name, phone) {
        if (name.length > 0) return PhoneFormat.bidi(name, root.rtl)
        if (phone.length > 0) return shown(phone)
        return Texts.text(L10n, "unknownNumber")
    }
    function esc(s) { return s.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;") }
    function snippet(m) {
        const own = m.own ? "<font color='" + Theme.scheme.primary + "'>" + esc(Texts.text(L10n, "you")) + ": </font>" : ""
        return own + (m.ellipsis ? "…" : "") + esc(m.before) + "<b>" + esc(m.hit) + "</b>" + esc(m.after)
    }

    // The results in their order on screen: chats, contacts, then messages.
    function tiles() {
        const found = []
        for (let i = 0; i < column.children.length; ++i) {
            const c = column.children[i]
            if (c.visible && c.objectName.startsWith("search-")) found.push(c)
        }
        return found
    }
    function openFirst() {
        const found = tiles()
        if (found.length > 0) (found[0] as ListTile).clicked()
    }
    function focusFirst() { focusAt(0) }
    function focusAt(i) {
        const found = tiles()
        if (i < 0) root.leftAtTop()
        else if (i < found.length) (found[i] as Item).forceActiveFocus(Qt.TabFocusReason)
    }
    function step(by) {
        const found = tiles()
        for (let i = 0; i < found.length; ++i) {
            if ((found[i] as Item).activeFocus) return focusAt(Math.min(i + by, found.length - 1))
        }
    }
    // The result the keys reached is scrolled into view.
    Connections {
        target: root.Window.window
        function onActiveFocusItemChanged() {
            const item = root.Window.window ? root.Window.window.activeFocusItem : null
            if (!item || item.parent !== column) return
            const top = item.y
            const bottom = item.y + item.height - flick.height
            if (flick.contentY > top) flick.contentY = top
            else if (flick.contentY < bottom) flick.contentY = bottom
        }
    }

    SearchResultsController {
        id: search
        query: root.query
    }

    Text {
        objectName: "search-nothing"
        anchors.centerIn: parent
        visible: search.nothing
        text: Texts.text(L10n, "searchNothing")
        font: Theme.text.bodyLarge
        color: Theme.scheme.onSurfaceVariant
    }

    component SectionTitle: Text {
        textFormat: Text.PlainText
        leftPadding: 16
        rightPadding: 16
        topPadding: 16
        bottomPadding: 4
        font: Theme.text.titleSmall
        color: Theme.scheme.primary
    }

    Flickable {
        id: flick
        objectName: "search-results"
        anchors.fill: parent
        visible: !search.nothing
        contentHeight: column.height + 24
        clip: true
        Column {
            id: column
            width: flick.width
            Keys.onDownPressed: root.step(1)
            Keys.onUpPressed: root.step(-1)
            SectionTitle { visible: search.chats.count > 0; text: Texts.text(L10n, "chats") }
            Repeater {
                model: search.chats
                delegate: ListTile {
                    id: chatTile
                    required property var model
                    objectName: "search-chat-" + model.chatId
                    width: column.width
                    text: root.title(model.name, model.phone)
                    subtitle: model.phone.length > 0 ? root.shown(model.phone) : ""
                    leading: Component {
                        GradientAvatar { radius: 22; name: chatTile.model.name.length > 0 ? chatTile.model.name : chatTile.model.phone }
                    }
                    onClicked: search.openChat(model.chatId)
                }
            }
            SectionTitle { visible: search.contacts.count > 0; text: Texts.text(L10n, "contacts") }
            Repeater {
                model: search.contacts
                delegate: ListTile {
                    id: contactTile
                    required property var model
                    objectName: "search-contact-" + model.userId
                    width: column.width
                    text: root.title(model.name, model.phone)
                    subtitle: root.shown(model.phone)
                    leading: Component {
                        GradientAvatar { radius: 22; name: contactTile.model.name.length > 0 ? contactTile.model.name : contactTile.model.phone }
                    }
                    onClicked: search.openContact(model.userId)
                }
            }
            SectionTitle { visible: search.messages.count > 0; text: Texts.text(L10n, "searchMessagesTitle") }
            Repeater {
                model: search.messages
                delegate: ListTile {
                    id: messageTile
                    required property var model
                    objectName: "search-msg-" + model.id
                    width: column.width
                    text: root.title(model.name, model.phone)
                    // Styled: the hit in bold, an own message after "You: ".
                    subtitle: Design.drawnText(root.snippet(model))
                    subtitleFormat: Text.StyledText
                    leading: Component {
                        GradientAvatar { radius: 22; name: messageTile.model.name.length > 0 ? messageTile.model.name : messageTile.model.phone }
                    }
                    trailing: Component {
                        Text {
                            textFormat: Text.PlainText
                            text: messageTile.model.timeText
                            font: Theme.text.bodySmall
                            color: Theme.scheme.onSurfaceVariant
                        }
                    }
                    onClicked: search.openMessage(model.chatId, model.id)
                }
            }
        }
    }
}
