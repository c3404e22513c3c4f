/*
 * Keeps this device's live shares moving and tells the chat when one is stopped. An accepted first
 * message puts a share in _shares and opens the one position stream; a fix then passes through
 * onFix, arm, send and sendNext, which updates the shares one after another. Stopping moves an
 * entry from _shares to _stops, where its notice is resent until it is accepted or the share's end
 * has passed. _state covers both maps, so an id stays published during that wait. A session change
 * clears both maps and the stream, and later answers find a null QPointer or no entry for their
 * id.
 */
#include "features/chats/location/live_location.h"

#include <QPointer>
#include <algorithm>

#include "data/messaging/messaging_clock.h"

namespace orlind::app {

LiveLocationController::LiveLocationController(MessagingSession& session,
                                               SessionPort<LocationPort>& port,
                                               LocationSourceHolder& locations,
                                               std::shared_ptr<SimulationClock> clock,
                                               QObject* parent)
    : QObject(parent), _port(port), _locations(locations), _clock(std::move(clock)) {
  // Shares belong to the account they were started in.
  connect(&session, &MessagingSession::changed, this, [this] { stopAll(); });
}

// The clock is held jointly and may outlive the controller, so its timers are cancelled here.
LiveLocationController::~LiveLocationController() {
  stopAll();
}

// These texts are read when start opens a stream, so one that is already open keeps the texts it
// was given.
void LiveLocationController::setNotice(const QString& title, const QString& text) {
  _noticeTitle = title;
  _noticeText = text;
}

// The new set is in place before the signal, so a listener that calls sharing() or isSharing()
// sees it.
void LiveLocationController::publish(QSet<QString> state) {
  _state = std::move(state);
  emit sharingChanged();
}

void LiveLocationController::start(const QString& chatId, const Fix& fix, int durationS,
                                   const QString& fallback, Reply<ChatMessage> done) {
  // Taken before the request: the end time and the 20 s spacing count from here, not from the
  // answer.
  const QDateTime startedAt = _clock->now();
  ChatLocation location;
  location.lat = fix.lat;
  location.lon = fix.lon;
  location.accuracyM = fix.accuracyM;
  location.liveUntil = startedAt.addSecs(durationS).toUTC();
  QPointer<LiveLocationController> self(this);
  repo().sendLocation(
      chatId, location, fallback,
      [self, location, fallback, startedAt, durationS, done](MessagingResult<ChatMessage> r) {
        // On failure nothing has been stored yet, so passing the answer on is enough.
        if (!self || !r) {
          if (done) done(std::move(r));
          return;
        }
        const QString id = r->id;
        Share share;
        share.location = r->location.value_or(location);
        share.text = fallback;
        share.sentAt = startedAt;
        share.expiry = self->_clock->schedule(durationS * 1000, [self, id] {
          if (self) self->forget(id);
        });
        // An id already held keeps its place in _order, and its old timer is cancelled; left
        // running, that timer would forget the renewed share too early.
        if (auto old = self->_shares.find(id); old != self->_shares.end())
          self->_clock->cancel(old->second.expiry);
        else
          self->_order.push_back(id);
        self->_shares[id] = std::move(share);
        QSet<QString> next = self->_state;
        next.insert(id);
        self->publish(std::move(next));
        // One stream serves all shares: the first share opens it, later ones join it, and drop
        // closes it with the last one.
        if (!self->_positions) {
          self->_positions = self->_locations.source().track(self->_noticeText, self->_noticeTitle);
          connect(self->_positions.get(), &PositionStream::fix, self,
                  &LiveLocationController::onFix);
          // Errors on the stream are ignored: it stays open.
        }
        if (done) done(std::move(r));
      });
}

void LiveLocationController::onFix(const Fix& fix) {
  // Overwrites an older fix that is still waiting, so a batch carries the newest position known
  // when it starts.
  _pending = fix;
  // While a batch is on its way the position waits for its answers, which start the next 20 s.
  if (_throttle || _inFlight) return;
  arm();
}

void LiveLocationController::arm() {
  std::optional<QDateTime> latest;
  for (const auto& [id, share] : _shares) {
    if (!latest || share.sentAt > *latest) latest = share.sentAt;
  }
  qint64 delay = 0;
  // With the newest share sent 5 s ago the wait is 15 s; after 20 s or more it is 0.
  if (latest) delay = std::max<qint64>(0, kThrottleMs - latest->msecsTo(_clock->now()));
  QPointer<LiveLocationController> self(this);
  _throttle = _clock->schedule(static_cast<int>(delay), [self] {
    if (self) self->send();
  });
}

void LiveLocationController::send() {
  // The timer has fired, so its id is cleared first; onFix and sendNext take a set _throttle to
  // mean that a send is still to come.
  _throttle.reset();
  if (!_pending) return;
  const Fix fix = *_pending;
  _pending.reset();
  _inFlight = true;
  // The ids are copied because shares can start or end while answers are awaited. A share started
  // meanwhile waits for the next batch.
  sendNext(std::make_shared<std::vector<QString>>(_order), 0, fix, _batch);
}

// Sends the update for the first id from `at` on that is still shared; its answer calls this again
// with at + 1. Reaching the end of the list closes the batch.
void LiveLocationController::sendNext(std::shared_ptr<std::vector<QString>> ids, size_t at, Fix fix,
                                      quint64 batch) {
  for (; at < ids->size(); ++at) {
    const QString id = (*ids)[at];
    auto it = _shares.find(id);
    if (it == _shares.end()) continue;  // ended while the batch ran
    ChatLocation next = it->second.location;
    next.lat = fix.lat;
    next.lon = fix.lon;
    next.accuracyM = fix.accuracyM;
    QPointer<LiveLocationController> self(this);
    repo().updateLocation(id, next, it->second.text, [self, ids, at, fix, id, next, batch](Done r) {
      if (!self) return;
      // Looked up again, since the share may have been stopped or have expired while its update
      // was out.
      auto share = self->_shares.find(id);
      if (share != self->_shares.end()) {
        if (r) {
          share->second.location = next;
          share->second.sentAt = self->_clock->now();
        } else {
          self->forget(id);  // ends here, silently
        }
      }
      self->sendNext(ids, at + 1, fix, batch);
    });
    return;  // one update at a time
  }
  // A batch of a stream that closed meanwhile leaves the new one's alone.
  if (batch != _batch) return;
  _inFlight = false;
  // A fix that came during the batch only set _pending, so its timer is armed here.
  if (_pending && !_throttle) arm();
}

void LiveLocationController::forget(const QString& id) {
  drop(id);
  unpublish(id);
}

void LiveLocationController::drop(const QString& id) {
  auto it = _shares.find(id);
  if (it != _shares.end()) {
    _clock->cancel(it->second.expiry);
    _shares.erase(it);
    std::erase(_order, id);
  }
  if (_shares.empty()) stopStream();
}

void LiveLocationController::unpublish(const QString& id) {
  if (!_state.contains(id)) return;
  QSet<QString> next = _state;
  next.remove(id);
  publish(std::move(next));
}

void LiveLocationController::stopStream() {
  if (_throttle) _clock->cancel(*_throttle);
  _throttle.reset();
  _pending.reset();
  // The answers of a batch still on its way no longer hold back the next stream's.
  ++_batch;
  _inFlight = false;
  _positions.reset();
}

void LiveLocationController::stopAll() {
  for (const auto& [id, share] : _shares) _clock->cancel(share.expiry);
  _shares.clear();
  _order.clear();
  for (const auto& [id, notice] : _stops) {
    if (notice.retry) _clock->cancel(*notice.retry);
  }
  _stops.clear();
  stopStream();
  if (!_state.isEmpty()) publish({});
}

// A running share becomes a stop notice, a share whose notice is still pending has it sent again,
// and any other id is answered at once.
void LiveLocationController::stop(const QString& messageId, DoneReply done) {
  auto it = _shares.find(messageId);
  if (it == _shares.end()) {
    if (_stops.contains(messageId)) return sendStop(messageId, true, std::move(done));
    if (done) done({});
    return;
  }
  StopNotice notice;
  notice.location = it->second.location;
  notice.location.stopped = true;
  notice.text = it->second.text;
  // The share's location and text are already copied, as drop erases it. Calling forget instead
  // would also unpublish the id, which has to wait until the notice is accepted.
  drop(messageId);
  _stops[messageId] = std::move(notice);
  sendStop(messageId, true, std::move(done));
}

void LiveLocationController::retryStop(const QString& messageId) {
  if (_stops.contains(messageId)) sendStop(messageId, true, {});
}

// The id must be in _stops, or at() throws. One notice per id is out at a time, and a scheduled
// retry is cancelled because this send takes its place.
void LiveLocationController::sendStop(const QString& id, bool asked, DoneReply done) {
  StopNotice& notice = _stops.at(id);
  if (notice.inFlight) {
    if (done) done({});  // already on its way
    return;
  }
  if (notice.retry) _clock->cancel(*notice.retry);
  notice.retry.reset();
  notice.inFlight = true;
  // Copies: an answer given at once may drop the notice.
  const ChatLocation location = notice.location;
  const QString text = notice.text;
  QPointer<LiveLocationController> self(this);
  repo().updateLocation(id, location, text, [self, id, asked, done](Done r) {
    if (self) self->stopAnswered(id, asked, r);
    if (done) done(std::move(r));
  });
}

void LiveLocationController::stopAnswered(const QString& id, bool asked, const Done& r) {
  auto it = _stops.find(id);
  if (it == _stops.end()) return;  // the account changed meanwhile
  if (r) {
    _stops.erase(it);
    unpublish(id);
    return;
  }
  // Cleared before the retry is planned, since sendStop sends nothing while the flag is set.
  it->second.inFlight = false;
  ++it->second.failures;
  if (asked) emit stopFailed(id, r.error().message);
  retryLater(id);
}

bool LiveLocationController::endedByTime(const QString& id) {
  // A notice without an end time counts as ended. After a false result liveUntil is therefore set,
  // which retryLater relies on when it dereferences it.
  const StopNotice& notice = _stops.at(id);
  // Past its end the share shows ended to everyone: nothing is left to tell.
  if (notice.location.liveUntil && *notice.location.liveUntil > _clock->now()) return false;
  _stops.erase(id);
  unpublish(id);
  return true;
}

void LiveLocationController::retryLater(const QString& id) {
  if (endedByTime(id)) return;
  StopNotice& notice = _stops.at(id);
  // The wait doubles with each failure: 5 s, 10 s, 20 s, up to 160 s after the sixth; the seventh
  // gives 320 s, cut to 300 s. Holding the shift at 6 keeps it from overflowing. When untilEnd is
  // the shortest, the timer fires at the end time and drops the notice instead of sending it.
  const qint64 backoff = qint64(kStopRetryMs) << std::min(notice.failures - 1, 6);
  const qint64 untilEnd = _clock->now().msecsTo(*notice.location.liveUntil);
  const int delay = static_cast<int>(std::min({backoff, qint64(kStopRetryMaxMs), untilEnd}));
  QPointer<LiveLocationController> self(this);
  notice.retry = _clock->schedule(delay, [self, id] {
    if (!self) return;
    auto it = self->_stops.find(id);
    if (it == self->_stops.end()) return;
    it->second.retry.reset();
    if (!self->endedByTime(id)) self->sendStop(id, false, {});
  });
}

const Provider<LiveLocationHolder> liveLocationProvider{
    "liveLocationProvider", [](ProviderScope& s) {
      return std::make_unique<LiveLocationHolder>(std::make_unique<LiveLocationController>(
          s.read(messagingSessionProvider), s.read(locationPortProvider),
          s.read(locationSourceProvider), s.read(messagingClockProvider).shared()));
    }};

}  // namespace orlind::app
