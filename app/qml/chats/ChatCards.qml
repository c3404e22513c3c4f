pragma Singleton
import QtQml

// What a feature above the chats shows in the chats' rows, given by the root view: the card
// of a message that carries a meeting (it is given the bubble's row, chatId, simple,
// showSender and chatTitle) and the badge of a chat-list row whose chat has a listed
// conference (given the row's card, chatId, large and maximumWidth). Without one, such a
// row shows none.
QtObject {
    property Component meetingCard: null
    property Component conferenceBadge: null
}
