#pragma once

// The messages of a topic or the comments of a post, as the thread screens
// draw them with the conversation's bubble. Rows are newest first for a list
// laid out from the bottom (a topic), or oldest first (comments). A row shows
// its sender's name when the message before it, in time, came from someone
// else or there is none; the reader's own messages stand on the outgoing side.

#include <QHash>
#include <optional>

#include "features/chats/message_list_model.h"

namespace orlind::app {

class ThreadListModel : public MessageListModel {
  Q_OBJECT
 public:
  enum ThreadRole { ShowSenderRole = GroupEventRole + 100 };
  explicit ThreadListModel(bool oldestFirstRows, QObject* parent = nullptr);

  void setMessages(const std::vector<ChatMessage>& oldestFirst, const std::optional<QString>& myId);
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;

 private:
  bool _oldestFirstRows;
  QHash<QString, ChatMessage> _messages;
  QHash<QString, bool> _showSender;
};

}  // namespace orlind::app
