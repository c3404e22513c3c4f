#pragma once

// The groups-v2 holders: the client that serves the app's messaging session, the
// live info and member list per group chat, and whether the server offers
// groups v2 now. A new session (sign-in, sign-out) rebuilds the client and
// everything built over it.

#include <QHash>
#include <QObject>
#include <memory>
#include <optional>

#include "shell/simulation_clock.h"
#include "shell/state/provider.h"
#include "data/messaging/groups_v2.h"
#include "data/messaging/session_ports.h"

namespace orlind::app {

class MyUserIdNotifier;

// The core-backed client over the core-backed session's messenger, with
// the own id read once; otherwise the demo client over the demo session
// with the own id, or the demo's own user while nobody is signed in.
class GroupsV2Holder : public QObject {
  Q_OBJECT
 public:
  GroupsV2Holder(MessagingSession& session, MyUserIdNotifier& myId,
                 std::shared_ptr<SimulationClock> clock, QObject* parent = nullptr);
  ~GroupsV2Holder() override;
  GroupsV2& client() const { return *_client; }

 signals:
  void clientChanged();

 private:
  void rebuild();
  MessagingSession& _session;
  MyUserIdNotifier& _myId;
  std::shared_ptr<SimulationClock> _clock;
  std::unique_ptr<GroupsV2> _client;
};

// Live groups-v2 info per chat id; a chat id that is no group gets nothing.
class GroupV2InfoNotifier : public QObject {
  Q_OBJECT
 public:
  explicit GroupV2InfoNotifier(GroupsV2Holder& holder, QObject* parent = nullptr);
  // The latest info of the chat; the first ask starts following it.
  const std::optional<GroupV2Info>& info(const QString& chatId);
 signals:
  void changed(const QString& chatId);

 private:
  struct Entry {
    std::optional<GroupV2Info> value;
    FeedHandle feed;
  };
  void follow(const QString& chatId, Entry& entry);
  GroupsV2Holder& _holder;
  QHash<QString, std::shared_ptr<Entry>> _entries;
};

// Member user ids of a group, loaded once per chat until discarded.
class GroupV2MembersNotifier : public QObject {
  Q_OBJECT
 public:
  explicit GroupV2MembersNotifier(GroupsV2Holder& holder, QObject* parent = nullptr);
  const AsyncValue<QStringList>& state(const QString& chatId);
  void discard(const QString& chatId);
 signals:
  void changed(const QString& chatId);

 private:
  GroupsV2Holder& _holder;
  QHash<QString, AsyncValue<QStringList>> _entries;
  quint64 _generation = 0;
};

// Whether the connected server offers groups v2; none until the first answer.
class GroupsV2ServerNotifier : public QObject {
  Q_OBJECT
 public:
  explicit GroupsV2ServerNotifier(GroupsV2Holder& holder, QObject* parent = nullptr);
  const std::optional<bool>& value() const { return _value; }
 signals:
  void changed();

 private:
  void follow();
  GroupsV2Holder& _holder;
  std::optional<bool> _value;
  FeedHandle _feed;
};

// This build always lets people use groups v2 where the server offers them.
inline bool groupsV2Enabled() { return true; }

// Offered: enabled here and the server's latest answer is yes. It may come
// and go while the app runs.
class GroupsV2OfferedNotifier : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool offered READ offered NOTIFY changed)
 public:
  explicit GroupsV2OfferedNotifier(GroupsV2ServerNotifier& server, QObject* parent = nullptr);
  bool offered() const { return groupsV2Enabled() && _server.value().value_or(false); }
 signals:
  void changed();

 private:
  GroupsV2ServerNotifier& _server;
};

extern const Provider<GroupsV2Holder> groupsV2Provider;
extern const Provider<GroupV2InfoNotifier> groupV2InfoProvider;
extern const Provider<GroupV2MembersNotifier> groupV2MembersProvider;
extern const Provider<GroupsV2ServerNotifier> groupsV2ServerProvider;
extern const Provider<GroupsV2OfferedNotifier> groupsV2OfferedProvider;

}  // namespace orlind::app
