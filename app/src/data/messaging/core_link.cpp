// The core-backed repository's link to the service: its state, polled, and the settings
// the core keeps for it.

#include "data/messaging/media_core_forms.h"
#include "data/messaging/core_concerns.h"

namespace orlind::app {
namespace {

namespace gen = orlind::app::bridge;
using namespace core_repository;

}  // namespace

// Only stores what it is given. Polling begins in opened(), and _send is the one way a change of
// the connection state found here leaves this class.
CoreServiceLink::CoreServiceLink(const CoreRepositoryContext& context,
                                 std::shared_ptr<SimulationClock> clock,
                                 std::function<void(const MessagingEvent&)> send)
    : CoreConcern(context), _clock(std::move(clock)), _send(std::move(send)) {}

// The messenger is stored first because syncConnected() does nothing without one. The first read
// happens at once, so the state need not wait a whole kPollMs to be known.
void CoreServiceLink::opened(const Handle& m) {
  if (_disposed) return;
  _messenger = m;
  syncConnected();
  schedulePoll();
}

// Can be called more than once; the first call does the work. The flag is set before the timer is
// cancelled, so nothing can arm a new one through schedulePoll() afterwards.
void CoreServiceLink::dispose() {
  if (_disposed) return;
  _disposed = true;
  if (_poll) _clock->cancel(*_poll);
  _poll.reset();
}

// Each run arms a one-shot timer, and its callback arms the next. The callback holds a bare
// `this`, so dispose() has to cancel the pending one before the object goes.
void CoreServiceLink::schedulePoll() {
  if (_disposed) return;
  _poll = _clock->schedule(kPollMs, [this] {
    // The timer that has just fired is forgotten first, so _poll holds a value only while a timer
    // is really pending.
    _poll.reset();
    syncConnected();
    schedulePoll();
  });
}

// Reports changes, not readings. With _connected true, the readings true, false, false send one
// event, for the first false. A failed read is no reading: the last known state stands and nothing
// is sent.
void CoreServiceLink::syncConnected() {
  if (!_messenger || _disposed) return;
  const auto r = _messenger->isConnected();
  if (!r) return;
  const bool now = *r;
  if (now == _connected) return;
  // Stored before the event goes out, so a sync started from a handler of that event finds no
  // change and does not send it twice.
  _connected = now;
  MessagingEvent e;
  e.kind = MessagingEvent::Kind::ConnectionChanged;
  e.connected = now;
  _send(e);
}

// Keeps the last speed the core gave in _speed and answers with it when there is no messenger,
// after dispose(), or when the read fails.
LinkSpeed CoreServiceLink::uploadSpeed() const {
  if (!_messenger || _disposed) return _speed;
  if (const auto r = _messenger->uploadSpeed()) _speed = core_forms::linkSpeed(*r);
  return _speed;
}

// Without an answer from the core this falls back to the app's clock, so callers get a time in
// every case but cannot tell which source it came from.
QDateTime CoreServiceLink::serverNow() const {
  if (_messenger && !_disposed) {
    if (const auto r = _messenger->serverNowMs()) return core_forms::timeFromMs(*r);
  }
  return _clock->now();
}

// 0 also stands for "not known": no messenger, disposed, or a failed read.
qint64 CoreServiceLink::machineClockOffMs() const {
  if (!_messenger || _disposed) return 0;
  const auto r = _messenger->machineClockOffMs();
  return r ? *r : 0;
}

// The policy is converted before the call is queued and captured by value, since the messenger may
// open long after `policy` has gone out of scope.
void CoreServiceLink::setMediaPolicy(const MediaPolicy& policy, DoneReply done) {
  const gen::MediaPolicy p = media_forms::policy(policy);
  _c.act(std::move(done), [p](const gen::Messenger& m) { return m.setMediaPolicy(p); });
}

void CoreServiceLink::setNetworkType(NetworkType type, DoneReply done) {
  const gen::NetworkType t = media_forms::networkType(type);
  _c.act(std::move(done), [t](const gen::Messenger& m) { return m.setNetworkType(t); });
}

// Written out instead of using act() because the error takes another road: its text goes into a
// plain Failed error through failure(), not through core_forms::error.
void CoreServiceLink::setNetworkId(const QString& id, DoneReply done) {
  auto reply = std::make_shared<DoneReply>(std::move(done));
  _c.whenOpen(
      [receiver = _c.receiver(), reply, id](const Handle& m) {
        m->setNetworkId(id).then(receiver, [reply](const auto& r) {
          if (!*reply) return;
          if (!r) return (*reply)(std::unexpected(failure(gen::errorText(r.error()))));
          (*reply)(Done());
        });
      },
      CoreRepositoryContext::failInto(reply));
}

void CoreServiceLink::setReadReceipts(bool on, DoneReply done) {
  _c.act(std::move(done), [on](const gen::Messenger& m) { return m.setReadReceipts(on); });
}

void CoreServiceLink::setPushToken(const QString& token, DoneReply done) {
  _c.act(std::move(done), [token](const gen::Messenger& m) { return m.setPushToken(token); });
}

// Whatever the wake-up answers counts as done, so the one failure `done` can receive is that of
// the opening.
void CoreServiceLink::pushWake(DoneReply done) {
  auto reply = std::make_shared<DoneReply>(std::move(done));
  _c.whenOpen(
      [receiver = _c.receiver(), reply](const Handle& m) {
        // The core's wake-up cannot fail once the messenger is open.
        m->pushWake().then(receiver, [reply](const auto&) {
          if (*reply) (*reply)(Done());
        });
      },
      CoreRepositoryContext::failInto(reply));
}

}  // namespace orlind::app
