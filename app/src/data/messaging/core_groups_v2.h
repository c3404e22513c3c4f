#pragma once

// The groups-v2 client over the core messenger, built over the same opening
// as the core-backed repository. It keeps an event stream of its own and
// turns the group-related events into two notices: a changed group chat id,
// and a general change (the connection, or a group change naming no chat).
// Every live view loads once when made, again on each change of its chat and
// at least every 5 seconds, and never runs two loads at once: a tick or a
// notice that arrives during a load is dropped. A load's core refusal is
// written to the start-up log and the view keeps its last value.

#include <QObject>
#include <QPointer>
#include <memory>

#include "shell/simulation_clock.h"
#include "bridge/runtime/stream.h"
#include "data/messaging/session_ports.h"
#include "orlind_bridge_gen/api.h"
#include "data/messaging/groups_v2.h"

namespace orlind::app {

template <class T>
class GroupsV2LiveFeed;
class GroupsV2Watch;
class GroupsV2Support;

class CoreGroupsV2 : public QObject, public GroupsV2 {
  Q_OBJECT
 public:
  static constexpr int kRefreshMs = 5000;
  static constexpr int kFeedLimit = 500;
  static constexpr int kCommenterScan = 20;
  static constexpr int kRecentCommenters = 3;

  CoreGroupsV2(MessengerOpening ready, std::optional<QString> myUserId,
               std::shared_ptr<SimulationClock> clock, QObject* parent = nullptr);
  ~CoreGroupsV2() override;

  ORLIND_GROUPS_V2_OPERATIONS(override)
  void dispose() override;

  bool disposed() const { return _disposed; }
  SimulationClock& clock() const { return *_clock; }

  using Handle = std::shared_ptr<bridge::Messenger>;
  // What one load of a live view found: a value, nothing to show, or the
  // line that goes to the start-up log.
  template <class T>
  using Loaded = std::expected<std::optional<T>, QString>;
  template <class T>
  using Load = std::function<void(const Handle&, std::function<void(Loaded<T>)>)>;

 signals:
  void chatChanged(const QString& chatId);
  void generalChange();
  void closed();

 private:
  template <class T>
  FeedHandle live(const QString& chatId, Load<T> load, OnValue<T> onValue, OnEnd onEnd = {});
  template <class T>
  friend class GroupsV2LiveFeed;
  friend class GroupsV2Watch;
  friend class GroupsV2Support;
  void onEvent(const bridge::MessengerEvent& e);
  void whenOpen(std::function<void(const Handle&)> use, std::function<void(MessagingError)> fail);
  template <class T, class Call, class Convert>
  void ask(Reply<T> done, Call call, Convert convert);
  // Runs `call` and, once it answered success, announces `chatId` as changed.
  template <class Call>
  void change(const QString& chatId, DoneReply done, Call call);
  void loadCounters(const Handle& m, const QString& chatId, const QString& postId,
                    std::function<void(Loaded<PostCounters>)> done);

  MessengerOpening _ready;
  std::optional<QString> _myId;
  std::shared_ptr<SimulationClock> _clock;
  std::shared_ptr<bridge::EventStream<bridge::MessengerEvent>> _events;
  bool _disposed = false;
  // The reader's own reaction per post key, as the core last reported it or
  // this device last sent it.
  QHash<QString, QString> _mine;
};

// "groups v2 <kind>: <text>" for a core refusal, "groups v2: <text>" otherwise.
QString groupsV2LogLine(const bridge::CallError<bridge::MessengerError>& e);

// The core's group record in the app's form. The core reports only flags:
// history for new members, slow mode and the reaction palette read as off.
GroupV2Info groupV2InfoFromCore(const bridge::GroupV2Info& g);

// The core topic list for `setTopics`: the general topic is left out, and an
// id that is not 32 lowercase hex characters is sent empty (a new topic).
QList<bridge::GroupTopicV2> topicsToCore(const std::vector<GroupTopic>& topics);

}  // namespace orlind::app
