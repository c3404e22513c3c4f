/*
 * Keeps a thread's messages by id beside the base model's rows and works out which rows name their
 * sender. setMessages() takes a list in time order and refills both maps, then the rows. data()
 * reads through the base, turning the row number round when the oldest goes first.
 */
#include "features/groups/thread_list_model.h"

namespace orlind::app {

ThreadListModel::ThreadListModel(bool oldestFirstRows, QObject* parent)
    : MessageListModel(
          [this](const QString& id) -> const ChatMessage* {
            // The base is built before _messages, so this lookup must not run during construction.
            auto it = _messages.constFind(id);
            return it == _messages.constEnd() ? nullptr : &*it;
          },
          parent),
      _oldestFirstRows(oldestFirstRows) {}

void ThreadListModel::setMessages(const std::vector<ChatMessage>& oldestFirst,
                                  const std::optional<QString>& myId) {
  _messages.clear();
  _showSender.clear();
  std::vector<ChatMessage> shown;
  shown.reserve(oldestFirst.size());
  // Senders A, A, B, none of them the reader, give true, false, true.
  const ChatMessage* previous = nullptr;
  for (const ChatMessage& m : oldestFirst) {
    ChatMessage copy = m;
    // A message of the reader's id that the feed did not mark stays the reader's.
    if (myId && m.senderId == myId) copy.outgoing = true;
    // The reader's own bubbles stand on their side unnamed.
    _showSender.insert(m.id, !copy.outgoing && (!previous || previous->senderId != m.senderId));
    previous = &m;
    _messages.insert(copy.id, copy);
    shown.push_back(std::move(copy));
  }
  replaceAll(shown);
}

QVariant ThreadListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= count()) return {};
  // With 3 rows, row 0 reads base row 2; the check above keeps this from going negative.
  const QModelIndex base = _oldestFirstRows ? this->index(count() - 1 - index.row()) : index;
  if (role == ShowSenderRole) {
    const QString id = MessageListModel::data(base, IdRole).toString();
    return _showSender.value(id, false);
  }
  return MessageListModel::data(base, role);
}

QHash<int, QByteArray> ThreadListModel::roleNames() const {
  auto names = MessageListModel::roleNames();
  names.insert(ShowSenderRole, "showSender");
  return names;
}

}  // namespace orlind::app
