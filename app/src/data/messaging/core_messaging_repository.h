#pragma once

#include <QPointer>
#include <memory>

#include "bridge/runtime/pending.h"
#include "bridge/runtime/stream.h"
#include "shell/simulation_clock.h"
#include "data/messaging/messaging_repository.h"
#include "data/messaging/core_concerns.h"
#include "orlind_bridge_gen/api.h"

namespace orlind::app {

// Runs `f` once every messenger close started so far has answered: a messenger
// holds its data folder until its close is done, so a rebuilt repository for
// the same account opens only after the one it replaces has let go.
void afterEarlierCloses(std::function<void()> f);

// The context comes first among the repository's bases, so its concerns are built over one
// that exists.
struct CoreContextBase {
  explicit CoreContextBase(QObject* owner) : _context(owner, MessengerOpening()) {}
  CoreRepositoryContext _context;
};

// The repository of a signed-in person: the concerns of core_concerns.h over one shared
// context, each the port it serves. The messenger's events become app events; its
// connection state is also read every 3 seconds, so a change it did not report still
// reaches the screens.
class CoreMessagingRepository : public SelfServedSession<CoreMessagingRepository>,
                                private CoreContextBase,
                                public CoreServiceLink,
                                public CoreChatList,
                                public CoreMessages,
                                public CoreRichContent,
                                public CoreMedia,
                                public CoreLocations,
                                public CoreMeetings,
                                public CoreGroups,
                                public CorePeople,
                                public CoreProfile,
                                public CoreTrust {
  Q_OBJECT
 public:
  static constexpr int kPollMs = CoreServiceLink::kPollMs;
  static constexpr int kSearchLimit = CoreMessages::kSearchLimit;

  // `userId` is the signed-in person the messenger opens for.
  CoreMessagingRepository(MessengerOpening opening, QString userId,
                          std::shared_ptr<SimulationClock> clock, QObject* parent = nullptr);
  ~CoreMessagingRepository() override;

  // The opening followed by the open step; shared with the services built over
  // the same messenger.
  MessengerOpening ready() const { return _context.ready(); }
  std::optional<MessengerOpening> messengerOpening() const override { return ready(); }
  QString myUserId() const override { return _userId; }
  void dispose() override;

 private:
  using Handle = CoreRepositoryContext::Handle;
  void opened(const MessengerOpening::Result& r);
  static void close(const Handle& m);
  void onEvent(const bridge::MessengerEvent& e);

  QString _userId;
  Handle _messenger;
  std::shared_ptr<bridge::EventStream<bridge::MessengerEvent>> _events;
  bool _disposed = false;
};

}  // namespace orlind::app
