/*
 * Joins one messenger to the app: it waits for the opening, forwards the messenger's events as app
 * events and closes it on dispose. The opening's result goes through opened(), which sets up the
 * event stream before completing ready() and so releasing the calls that wait. Closes are counted
 * for the whole process, not per repository, so that a new opening can be held back with
 * afterEarlierCloses() until the old messengers are done.
 */
#include "data/messaging/core_messaging_repository.h"

#include <QCoreApplication>
#include <functional>

#include "shell/startup_log.h"
#include "data/messaging/core_conversions.h"

namespace orlind::app {
namespace {

namespace gen = orlind::app::bridge;

// `inFlight` counts closes started but not answered; `waiting` holds what runs when that count
// reaches 0.
struct Closes {
  int inFlight = 0;
  std::vector<std::function<void()>> waiting;
};
Closes& closes() {
  static Closes c;
  return c;
}

// With two closes in flight, the first answer takes the count to 1 and returns; the second takes
// it to 0 and runs the waiting functions. They are moved out first because one of them may start a
// close or wait again, which would change the list during the loop.
void closeDone() {
  Closes& c = closes();
  if (--c.inFlight > 0) return;
  auto waiting = std::move(c.waiting);
  c.waiting.clear();
  for (auto& f : waiting) f();
}

}  // namespace

// With nothing in flight `f` runs at once, inside this call; otherwise it runs later from
// closeDone().
void afterEarlierCloses(std::function<void()> f) {
  if (closes().inFlight == 0) return f();
  closes().waiting.push_back(std::move(f));
}

// Counted before the close is asked. The answer comes back on the application object, since the
// repository may be destroyed before it arrives and the count would then never fall.
void CoreMessagingRepository::close(const Handle& m) {
  ++closes().inFlight;
  m->close().then(QCoreApplication::instance(), [](const auto&) { closeDone(); });
}

CoreMessagingRepository::CoreMessagingRepository(MessengerOpening opening, QString userId,
                                                 std::shared_ptr<SimulationClock> clock,
                                                 QObject* parent)
    : SelfServedSession(parent),
      CoreContextBase(this),
      CoreServiceLink(_context, std::move(clock), [this](const MessagingEvent& e) { emit event(e); }),
      CoreChatList(_context),
      CoreMessages(_context),
      CoreRichContent(_context),
      CoreMedia(_context),
      CoreLocations(_context),
      CoreMeetings(_context),
      CoreGroups(_context),
      CorePeople(_context),
      CoreProfile(_context),
      CoreTrust(_context),
      _userId(std::move(userId)) {
  opening.then(this, [this](const MessengerOpening::Result& r) { opened(r); });
}

CoreMessagingRepository::~CoreMessagingRepository() {
  dispose();
}

void CoreMessagingRepository::opened(const MessengerOpening::Result& r) {
  if (!r) {
    const MessagingError e = CoreRepositoryContext::openingError(r.error());
    startupLog(QStringLiteral("messenger open failed: ") + e.message);
    _context.ready().complete(std::unexpected(gen::CallError<MessagingError>(e)));
    return;
  }
  // An opening can succeed and still carry no messenger; that is reported as a failure so that
  // waiting calls get an error instead of a null handle.
  Handle m = *r;
  if (!m) {
    _context.ready().complete(
        std::unexpected(gen::CallError<MessagingError>(core_repository::failure("no messenger"))));
    return;
  }
  if (_disposed) {
    // Disposed while opening: the messenger closes at once and nothing is emitted.
    close(m);
    _context.ready().complete(m);
    return;
  }
  // The order matters: events are listened to before ready() completes, so calls released by it
  // find the stream attached. Polling starts last.
  _messenger = m;
  _events = m->events();
  _events->listen(
      this, [this](const gen::MessengerEvent& e) { onEvent(e); },
      [](const gen::StreamEnd& end) {
        if (!end.error) return;
        const QString text = std::visit([](const auto& e) { return e.message; }, *end.error);
        startupLog(QStringLiteral("messenger events: ") + text);
      });
  CorePeople::opened(m);
  _context.ready().complete(m);
  CoreServiceLink::opened(m);
}

// Events with no app form are dropped. A connection change is noted before it is emitted, so
// handlers see the new state.
void CoreMessagingRepository::onEvent(const gen::MessengerEvent& in) {
  if (_disposed) return;
  const auto e = core_forms::event(in);
  if (!e) return;
  if (e->kind == MessagingEvent::Kind::ConnectionChanged) noteConnected(e->connected);
  emit event(*e);
}

// Polling and events stop before the messenger closes. If it is still opening there is nothing to
// close yet, and opened() does it on arrival.
void CoreMessagingRepository::dispose() {
  if (_disposed) return;
  _disposed = true;
  CoreServiceLink::dispose();
  if (_events) _events->cancel();
  _events.reset();
  if (_messenger) close(_messenger);
}

}  // namespace orlind::app
