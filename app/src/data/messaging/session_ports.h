#pragma once

// What the app's screens and services take of the messaging session in use: a port per
// concern (one provider each) and the session's own facts. The session is replaced on a
// change of account or server; `MessagingSession::changed` says so, and every port then
// reads the new session's. Nothing here hands out the session whole.

#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "bridge/runtime/pending.h"
#include "shell/state/provider.h"
#include "data/messaging/messaging_event.h"
#include "data/messaging/messaging_ports.h"
#include "data/messaging/voice_text_keeper.h"

namespace orlind::app {

namespace bridge {
class Messenger;
}
class MessagingDemo;

// The opening of the core messenger: the open handle, or why it could not open.
using MessengerOpening = bridge::Pending<std::shared_ptr<bridge::Messenger>, MessagingError>;

// The stream of app events of one messaging session (a signed-in person's, or the demo's),
// broadcast to every connected receiver; none after the session is disposed. A listener
// holds it, and a QPointer to it tells whether the session it started with still serves.
class MessagingEvents : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;

 signals:
  void event(const orlind::app::MessagingEvent& e);
};

// The messaging session in use, apart from its ports: who the person is, its event stream,
// and the messenger it works over. Each is good until `changed`.
class MessagingSession : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;

  // The signed-in person's user id, the sender of their own messages.
  virtual QString myUserId() const = 0;
  // True for the in-memory demo (the chat list offers its test tools).
  virtual bool isDemo() const = 0;
  // The demo's own operations; none while the session is not the demo.
  virtual MessagingDemo* demo() const = 0;
  // The session's events; a listener connects again on `changed`.
  virtual MessagingEvents& events() const = 0;
  // The opening of the core messenger the session works over, which the services built over
  // the same messenger share; none for a session without a core (the demo).
  virtual std::optional<MessengerOpening> messengerOpening() const = 0;
  // Replaces the session by a new one for the same account and server (the retry after the
  // keychain could not be read); `changed` follows.
  virtual void reopen() = 0;

 signals:
  // The session was replaced: ports and facts read from now on are the new one's.
  void changed();
};

// One port of the session in use. It stays for the scope's life; what it points at is the
// current session's port, so a caller reads it at each use and keeps no reference past
// `MessagingSession::changed`.
template <class Port>
class SessionPort : public QObject {
 public:
  using Current = std::function<Port&()>;
  explicit SessionPort(Current current, QObject* parent = nullptr)
      : QObject(parent), _current(std::move(current)) {}

  Port& operator*() const { return _current(); }
  Port* operator->() const { return &_current(); }

 private:
  Current _current;
};

extern const Provider<MessagingSession> messagingSessionProvider;
extern const Provider<SessionPort<ServiceLinkPort>> serviceLinkPortProvider;
extern const Provider<SessionPort<ChatListPort>> chatListPortProvider;
extern const Provider<SessionPort<MessagesPort>> messagesPortProvider;
extern const Provider<SessionPort<RichContentPort>> richContentPortProvider;
extern const Provider<SessionPort<MediaPort>> mediaPortProvider;
extern const Provider<SessionPort<VoiceTextKeeper>> voiceTextsPortProvider;
extern const Provider<SessionPort<LocationPort>> locationPortProvider;
extern const Provider<SessionPort<MeetingsPort>> meetingsPortProvider;
extern const Provider<SessionPort<GroupsPort>> groupsPortProvider;
extern const Provider<SessionPort<PeoplePort>> peoplePortProvider;
extern const Provider<SessionPort<ProfilePort>> profilePortProvider;
extern const Provider<SessionPort<TrustPort>> trustPortProvider;

// Wraps a reply so it runs only while `receiver` still exists: a screen that
// went away meanwhile is not touched.
template <class T, class F>
Reply<T> guarded(QObject* receiver, F f) {
  return [p = QPointer<QObject>(receiver), f = std::move(f)](MessagingResult<T> r) mutable {
    if (p) f(std::move(r));
  };
}
template <class F>
DoneReply guardedDone(QObject* receiver, F f) {
  return [p = QPointer<QObject>(receiver), f = std::move(f)](Done r) mutable {
    if (p) f(std::move(r));
  };
}

}  // namespace orlind::app
