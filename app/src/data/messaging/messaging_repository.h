#pragma once

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <memory>
#include <optional>
#include <vector>

#include "bridge/runtime/pending.h"
#include "data/media/media_types.h"
#include "data/messaging/message_models.h"
#include "data/messaging/messaging_event.h"
#include "data/messaging/messaging_ports.h"

namespace orlind::app {

namespace bridge {
class Messenger;
}

// The opening of the core messenger: the open handle, or why it could not open.
using MessengerOpening = bridge::Pending<std::shared_ptr<bridge::Messenger>, MessagingError>;

// The one door through which screens and services reach messaging: every concern's port,
// and what belongs to the repository as a whole. App events arrive through the `event`
// signal, broadcast to every connected receiver; none after dispose.
class MessagingRepository : public QObject,
                            public ServiceLinkPort,
                            public ChatListPort,
                            public MessagesPort,
                            public RichContentPort,
                            public MediaPort,
                            public LocationPort,
                            public MeetingsPort,
                            public GroupsPort,
                            public PeoplePort,
                            public ProfilePort,
                            public TrustPort {
  Q_OBJECT
 public:
  using QObject::QObject;
  ~MessagingRepository() override = default;

  // Stops timers and ends the event stream; the repository is unusable afterwards.
  virtual void dispose() = 0;
  // True for the in-memory demo (the chat list offers its test tools).
  virtual bool isDemo() const { return false; }
  // The opening of the core messenger this repository works over, which the services
  // built over the same messenger share; none for a repository without a core.
  virtual std::optional<MessengerOpening> messengerOpening() const { return std::nullopt; }
  // The signed-in person's user id, the sender of their own messages.
  virtual QString myUserId() const = 0;

 signals:
  void event(const orlind::app::MessagingEvent& e);
};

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
