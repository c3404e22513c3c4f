pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Templates as T
import Orlind.Base
import Orlind.Design
import Orlind.Controls
import Orlind.Chats

// Picks one of the account's contacts and shares it into the chat as a card.
// The sheet closes with the pick; dismissing it sends nothing.
BottomSheet {
    id: sheet
    objectName: "contact-share-sheet"
    property ChatPageController controller: null
    property ContactShareList contacts: null
    // Right-to-left text: phones keep their digits in order.
    property bool rtl: false
    parent: T.Overlay.overlay
    modal: true
    // The share of the window's height the sheet takes: it opens at 70 % and grows to 95 %
    // when its header is dragged up or its list is scrolled on.
    readonly property real openShare: 0.7
    readonly property real fullShare: 0.95
    property real share: openShare
    readonly property real room: parent ? parent.height : 686
    height: room * share
    function growBy(pixels) {
        const next = Math.max(openShare, Math.min(fullShare, share + pixels / room))
        const used = (next - share) * room
        share = next
        return used
    }
    enter: Transition { NumberAnimation { property: "position"; to: 1; duration: 150 } }
    exit: Transition { NumberAnimation { property: "position"; to: 0; duration: 150 } }
    function show() {
        sheet.share = sheet.openShare
        sheet.contacts = listMaker.createObject(sheet)
        sheet.open()
    }
    onClosed: {
        if (sheet.contacts) sheet.contacts.destroy()
        sheet.contacts = null
    }
    Component { id: listMaker; ContactShareList {} }
    function shownPhone(phone) { return phone.length > 0 ? PhoneFormat.shown(phone, sheet.rtl) : "" }
    function pick(row) {
        sheet.close()
        sheet.controller.rich.sendContact(row.userId, row.name, row.phone)
    }

    Item {
        objectName: "contact-share-sheet-body"
        width: sheet.availableWidth
        implicitHeight: sheet.height - sheet.topPadding - sheet.bottomPadding
        height: implicitHeight
        Column {
            id: top
            objectName: "contact-share-header"
            width: parent.width
            spacing: 12
            // Dragging the header moves the sheet's top between its two heights; pulled well
            // below the lower one, the sheet goes.
            DragHandler {
                target: null
                xAxis.enabled: false
                property real from: sheet.openShare
                onActiveChanged: {
                    if (active) { from = sheet.share; return }
                    if (sheet.share <= sheet.openShare && translation.y > 96) sheet.close()
                }
                onTranslationChanged: if (active) sheet.growBy((from - translation.y / sheet.room - sheet.share) * sheet.room)
            }
            Text {
                textFormat: Text.PlainText
                width: parent.width
                text: Texts.text(L10n, "contactShareTitle")
                font: Theme.text.titleLarge
                color: Theme.scheme.onSurface
            }
            AppTextField {
                objectName: "contact-share-search"
                width: parent.width
                implicitHeight: 44
                leftPadding: 44
                placeholderText: Texts.text(L10n, "searchHint")
                onTextEdited: if (sheet.contacts) sheet.contacts.search = text
                background: Rectangle {
                    radius: 24
                    color: "transparent"
                    border.width: 1
                    border.color: Theme.scheme.outline
                }
                TintedIcon {
                    x: 14
                    anchors.verticalCenter: parent.verticalCenter
                    name: "search"
                    tint: Theme.scheme.onSurfaceVariant
                    size: 20
                }
            }
        }
        ListView {
            objectName: "contact-share-list"
            anchors.top: top.bottom
            anchors.topMargin: 8
            anchors.bottom: parent.bottom
            width: parent.width
            clip: true
            model: sheet.contacts ? sheet.contacts.rows : []
            // Scrolling on first takes the sheet up to its full height, then moves the list.
            property bool handing: false
            onContentYChanged: {
                if (handing || contentY <= originY || sheet.share >= sheet.fullShare) return
                handing = true
                contentY -= sheet.growBy(contentY - originY)
                handing = false
            }
            delegate: Item {
                id: row
                required property var modelData
                objectName: "contact-share-" + modelData.userId
                width: ListView.view.width
                height: 64
                readonly property string phoneShown: sheet.shownPhone(modelData.phone)
                readonly property string title: modelData.name.length > 0 ? PhoneFormat.bidi(modelData.name, sheet.rtl)
                                                                         : phoneShown
                GradientAvatar {
                    id: avatar
                    x: 4
                    anchors.verticalCenter: parent.verticalCenter
                    radius: 22
                    name: row.modelData.name.length > 0 ? row.modelData.name : PhoneFormat.format(row.modelData.phone)
                    photo: row.modelData.photo
                    icon: "person"
                }
                Column {
                    x: avatar.x + avatar.width + 12
                    width: parent.width - x
                    anchors.verticalCenter: parent.verticalCenter
                    Text {
                        width: parent.width
                        textFormat: Text.PlainText
                        text: row.title
                        font: Theme.text.bodyLarge
                        color: Theme.scheme.onSurface
                        elide: Text.ElideRight
                    }
                    Text {
                        visible: row.phoneShown.length > 0
                        width: parent.width
                        textFormat: Text.PlainText
                        text: row.phoneShown
                        font: Theme.text.bodyMedium
                        color: Theme.scheme.onSurfaceVariant
                        elide: Text.ElideRight
                    }
                }
                TapHandler { onTapped: sheet.pick(row.modelData) }
            }
        }
    }
}
