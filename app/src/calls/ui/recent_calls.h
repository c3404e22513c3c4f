#pragma once

// The recent one-to-one calls found in the chats' history, newest first.

#include <QHash>
#include <QObject>
#include <QtQml/qqmlregistration.h>

#include "shell/record_list.h"
#include "shell/state/provider.h"
#include "data/messaging/call_lines.h"
#include "data/messaging/message_models.h"
#include "data/messaging/session_ports.h"

namespace orlind::app {
class ChatListNotifier;
class SimulationClock;
}  // namespace orlind::app

namespace orlind::app::calls {

// One recent call: its chat, the chat's name (empty when unknown), phone, whether it is a
// group's, whether it was missed, its line's title key (empty for a group's call one joined:
// the line says only that it was the group's) and icon, the duration (text, empty unless
// answered), when it started and whether that was today.
struct RecentCallRow {
  QString chatId, name, phone;
  bool group = false, missed = false;
  QString titleKey, icon, duration;
  double atMs = 0;
  bool today = false;
};

class RecentCallsModel : public QObject {
  Q_OBJECT
  QML_ANONYMOUS
  Q_PROPERTY(orlind::app::RecordListModel* rows READ rowsModel CONSTANT)
  Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
 public:
  static constexpr int kMessagesPerChat = 100;
  static constexpr int kMaxCalls = 100;
  // Histories read at the same time.
  static constexpr int kReadsInFlight = 4;

  RecentCallsModel(SessionPort<MessagesPort>& messages, ChatListNotifier& chats,
                   std::shared_ptr<SimulationClock> clock, QObject* parent = nullptr);

  const std::vector<RecentCallRow>& rows() const { return _rows.rows(); }
  RecordListModel* rowsModel() { return &_rows; }
  bool loading() const { return _pending > 0; }
  // Reads the chats' history again (first asked by the calls screen: nothing is read before).
  // The chats are read newest first; the reading stops at the first chat whose last message is
  // older than every call of a full list. Once asked, the list follows the chats: a chat
  // whose last message changed (a call just ended or was declined) is read again alone.
  Q_INVOKABLE void refresh();
  // Histories asked for by the last reading (for the benchmarks and tests).
  int chatsRead() const { return _read; }

 signals:
  void loadingChanged();

 private:
  struct Found {
    ChatSummary chat;
    CallRecord record;
    qint64 atMs = 0;
    int chatIndex = 0, messageIndex = 0;
  };
  struct Reading;
  // Reads again the chats whose last message is not the one read last (and drops the calls
  // of chats that are gone).
  void followChats();
  void start(const std::shared_ptr<Reading>& reading);
  void readNext(const std::shared_ptr<Reading>& reading);
  void finish(Reading& reading);
  void publish();
  void setPending(int pending);

  SessionPort<MessagesPort>& _messages;
  ChatListNotifier& _chats;
  std::shared_ptr<SimulationClock> _clock;
  std::vector<Found> _found;
  RecordList<RecentCallRow> _rows;
  int _pending = 0;
  int _read = 0;
  bool _wanted = false;
  bool _loaded = false;
  // A reading is running; a change of the chats meanwhile is followed after it.
  bool _reading = false;
  bool _followAfter = false;
  // The last message time of every chat as it was read.
  QHash<QString, qint64> _seen;
  quint64 _generation = 0;
  std::shared_ptr<int> _life = std::make_shared<int>(0);
};

extern const Provider<RecentCallsModel> recentCallsProvider;

}  // namespace orlind::app::calls
