#pragma once

// The core-backed repository's concerns, one class per port, each over the repository's
// shared context: every operation waits for the opening of the messenger and forwards to
// it, with the answers converted to the app's models. Trust, profile, groups and the rest
// can each be built and used alone over a context.

#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "data/messaging/conference_cards_port.h"
#include "data/messaging/core_repository_context.h"
#include "data/messaging/messaging_ports.h"
#include "data/messaging/voice_text_keeper.h"
#include "orlind_bridge_gen/api.h"
#include "shell/simulation_clock.h"

namespace orlind::app {

class CoreConcern {
 public:
  explicit CoreConcern(const CoreRepositoryContext& context) : _c(context) {}

 protected:
  using Handle = CoreRepositoryContext::Handle;
  const CoreRepositoryContext& _c;
};

// The link's state is read from the messenger when it opens and every kPollMs after, so a
// change it did not report still reaches the screens as ConnectionChanged.
class CoreServiceLink : public ServiceLinkPort, CoreConcern {
 public:
  static constexpr int kPollMs = 3000;
  CoreServiceLink(const CoreRepositoryContext& context, std::shared_ptr<SimulationClock> clock,
                  std::function<void(const MessagingEvent&)> send);
  ~CoreServiceLink() override { dispose(); }
  // The messenger is open: its state is read now and then polled.
  void opened(const Handle& m);
  // What the messenger's own event said.
  void noteConnected(bool connected) { _connected = connected; }
  void dispose();

  bool connected() const override { return _connected; }
  LinkSpeed uploadSpeed() const override;
  QDateTime serverNow() const override;
  qint64 machineClockOffMs() const override;
  ORLIND_SERVICE_LINK_OPERATIONS(override)

 private:
  void syncConnected();
  void schedulePoll();

  std::shared_ptr<SimulationClock> _clock;
  std::function<void(const MessagingEvent&)> _send;
  Handle _messenger;
  std::optional<SimulationClock::TimerId> _poll;
  bool _connected = false;
  bool _disposed = false;
  mutable LinkSpeed _speed = LinkSpeed::Unknown;
};

class CoreChatList : public ChatListPort, CoreConcern {
 public:
  using CoreConcern::CoreConcern;
  ORLIND_CHAT_LIST_OPERATIONS(override)
  void listedChat(const QString& chatId, Reply<std::optional<ChatSummary>> done) override;
  void listChatStart(int limit, Reply<ChatListStart> done) override;
};

class CoreMessages : public MessagesPort, public ConferenceCardsPort, CoreConcern {
 public:
  static constexpr int kSearchLimit = 50;
  using CoreConcern::CoreConcern;
  ORLIND_MESSAGES_OPERATIONS(override)
  void conferenceCards(const QStringList& chatIds, int recent, const QStringList& knownIds,
                       Reply<std::vector<ChatMessage>> done) override;
};

class CoreRichContent : public RichContentPort, CoreConcern {
 public:
  using CoreConcern::CoreConcern;
  ORLIND_RICH_CONTENT_OPERATIONS(override)
};

class CoreLocations : public LocationPort, CoreConcern {
 public:
  using CoreConcern::CoreConcern;
  ORLIND_LOCATION_OPERATIONS(override)
};

class CoreMeetings : public MeetingsPort, CoreConcern {
 public:
  using CoreConcern::CoreConcern;
  ORLIND_MEETINGS_OPERATIONS(override)
};

// Media and the words kept with voice notes: both are about a message's attachment.
class CoreMedia : public MediaPort, public VoiceTextKeeper, CoreConcern {
 public:
  using CoreConcern::CoreConcern;
  ORLIND_MEDIA_OPERATIONS(override)
  ORLIND_VOICE_TEXT_OPERATIONS(override)
};

// Member changes ask the core first whether the chat is a v2 group and take the v2 call for
// one; invite links reach the core only in their normal form.
class CoreGroups : public GroupsPort, CoreConcern {
 public:
  using CoreConcern::CoreConcern;
  ORLIND_GROUPS_OPERATIONS(override)
};

class CorePeople : public PeoplePort, CoreConcern {
 public:
  using CoreConcern::CoreConcern;
  // The messenger is open: its handle is read once.
  void opened(const Handle& m);

  // The handle read when the messenger opened (or last set); empty until known.
  QString myHandle() const override { return *_handle; }
  ORLIND_PEOPLE_OPERATIONS(override)

 private:
  // Shared with the answers in flight, which may outlive this object.
  std::shared_ptr<QString> _handle = std::make_shared<QString>();
};

class CoreProfile : public ProfilePort, CoreConcern {
 public:
  using CoreConcern::CoreConcern;
  ORLIND_PROFILE_OPERATIONS(override)
};

class CoreTrust : public TrustPort, CoreConcern {
 public:
  using CoreConcern::CoreConcern;
  ORLIND_TRUST_OPERATIONS(override)
};

}  // namespace orlind::app
