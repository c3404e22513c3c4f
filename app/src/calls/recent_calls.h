#pragma once

// The recent one-to-one calls found in the chats' history, newest first.

#include <QObject>
#include <QVariantList>

#include "core/state/provider.h"
#include "data/messaging/call_lines.h"
#include "data/messaging/message_models.h"

namespace orlind::app {
class ChatListNotifier;
class MessagingRepositoryHolder;
class SimulationClock;
}  // namespace orlind::app

namespace orlind::app::calls {

class RecentCallsModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(QVariantList rows READ rows NOTIFY changed)
  Q_PROPERTY(bool loading READ loading NOTIFY changed)
 public:
  static constexpr int kMessagesPerChat = 100;
  static constexpr int kMaxCalls = 100;

  RecentCallsModel(MessagingRepositoryHolder& repositories, ChatListNotifier& chats,
                   std::shared_ptr<SimulationClock> clock, QObject* parent = nullptr);

  // Each row: chatId, name (empty when unknown), phone, group, missed, titleKey, icon,
  // duration (text, empty unless answered), atMs, today.
  QVariantList rows() const { return _rows; }
  bool loading() const { return _pending > 0; }
  // Reads the chats' history again.
  Q_INVOKABLE void refresh();

 signals:
  void changed();

 private:
  struct Found {
    ChatSummary chat;
    CallRecord record;
  };
  void publish();

  MessagingRepositoryHolder& _repositories;
  ChatListNotifier& _chats;
  std::shared_ptr<SimulationClock> _clock;
  std::vector<Found> _found;
  QVariantList _rows;
  int _pending = 0;
  bool _loaded = false;
  quint64 _generation = 0;
  std::shared_ptr<int> _life = std::make_shared<int>(0);
};

extern const Provider<RecentCallsModel> recentCallsProvider;

}  // namespace orlind::app::calls
