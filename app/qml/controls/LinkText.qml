import QtQuick
import Orlind.Design

// A message text with tappable web links and highlighted mentions. The text
// is peer-written: it is shown as escaped text, never as markup, and a tap
// opens only an allowed kind of address.
TextEdit {
    id: root
    property string message: ""
    property var mentions: []
    property color linkColor: Theme.chat.link
    // The address of a tapped link, when the scheme is allowed.
    signal openRequested(string url)

    readonly property var rendered: Design.linkText(message, mentions, linkColor)
    readOnly: true
    selectByMouse: true
    wrapMode: TextEdit.Wrap
    textFormat: rendered.plain ? TextEdit.PlainText : TextEdit.RichText
    text: rendered.plain ? message : rendered.markup
    font: Theme.tokens.messageText
    color: Theme.chat.onIncoming
    selectionColor: Design.alpha(linkColor, 0.3)
    onLinkActivated: (href) => {
        const target = Design.linkTarget(message, mentions, parseInt(href))
        if (target.length > 0 && Design.isOpenableUrl(target))
            openRequested(target)
    }
    HoverHandler {
        cursorShape: root.hoveredLink.length > 0 ? Qt.PointingHandCursor : Qt.IBeamCursor
    }
}
