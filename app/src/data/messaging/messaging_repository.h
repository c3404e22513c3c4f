#pragma once

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <memory>
#include <optional>
#include <vector>

#include "bridge/runtime/pending.h"
#include "data/messaging/media_types.h"
#include "data/messaging/message_models.h"
#include "data/messaging/messaging_event.h"
#include "data/messaging/messaging_ports.h"
#include "data/messaging/session_ports.h"
#include "data/messaging/voice_text_keeper.h"

namespace orlind::app {

// One messaging session: its events, who the person is, and one port per concern. A
// screen or service takes the ports it uses (session_ports.h), never the session; the session is what the
// holder builds, disposes and replaces.
class MessagingRepository : public MessagingEvents {
  Q_OBJECT
 public:
  using MessagingEvents::MessagingEvents;
  ~MessagingRepository() override = default;

  // Stops timers and ends the event stream; the session is unusable afterwards.
  virtual void dispose() = 0;
  // True for the in-memory demo (the chat list offers its test tools).
  virtual bool isDemo() const { return false; }
  // The demo's own operations; none for a session that is not the demo.
  virtual MessagingDemo* demo() { return nullptr; }
  // The opening of the core messenger this session works over, which the services
  // built over the same messenger share; none for a session without a core.
  virtual std::optional<MessengerOpening> messengerOpening() const { return std::nullopt; }
  // The signed-in person's user id, the sender of their own messages.
  virtual QString myUserId() const = 0;

  virtual ServiceLinkPort& link() = 0;
  virtual ChatListPort& chats() = 0;
  virtual MessagesPort& messages() = 0;
  virtual RichContentPort& content() = 0;
  virtual MediaPort& media() = 0;
  virtual VoiceTextKeeper& voiceTexts() = 0;
  virtual LocationPort& locations() = 0;
  virtual MeetingsPort& meetings() = 0;
  virtual GroupsPort& groups() = 0;
  virtual PeoplePort& people() = 0;
  virtual ProfilePort& profile() = 0;
  virtual TrustPort& trust() = 0;
};

// A session that is itself a class per concern (it inherits each port's implementation):
// each port is the session seen as that port.
template <class Session>
class SelfServedSession : public MessagingRepository {
 public:
  using MessagingRepository::MessagingRepository;
  ServiceLinkPort& link() override { return self(); }
  ChatListPort& chats() override { return self(); }
  MessagesPort& messages() override { return self(); }
  RichContentPort& content() override { return self(); }
  MediaPort& media() override { return self(); }
  VoiceTextKeeper& voiceTexts() override { return self(); }
  LocationPort& locations() override { return self(); }
  MeetingsPort& meetings() override { return self(); }
  GroupsPort& groups() override { return self(); }
  PeoplePort& people() override { return self(); }
  ProfilePort& profile() override { return self(); }
  TrustPort& trust() override { return self(); }

 private:
  Session& self() { return static_cast<Session&>(*this); }
};

}  // namespace orlind::app
