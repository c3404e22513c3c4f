/*
 * Runs timers that decide when the connection is parked in the background. Going to the background
 * arms an idle timer, and a push opens a drain window that ends by catching up, by being offline
 * at the check or by the cap. Both paths lead to maybePark, which asks _hold first and parks or
 * waits another round.
 */
#include "data/devices/background_link.h"

namespace orlind::app {

BackgroundLink::BackgroundLink(Repository repo, Hold hold, std::shared_ptr<DrainSink> sink,
                               std::shared_ptr<SimulationClock> clock, ConnLog log,
                               BackgroundLinkConfig config)
    : _repo(std::move(repo)),
      _hold(std::move(hold)),
      _sink(std::move(sink)),
      _clock(std::move(clock)),
      _log(std::move(log)),
      _config(config) {}

BackgroundLink::~BackgroundLink() { dispose(); }

// Zero means no timer. Callbacks therefore clear their own id first, so tests such as !_close stay
// true to the state.
void BackgroundLink::cancel(SimulationClock::TimerId& t) {
  if (t) _clock->cancel(t);
  t = 0;
}

void BackgroundLink::onPush() {
  if (_disposed) return;
  _parked = false;
  // Parking is put off while the window is open; drainEnd takes it up again.
  cancel(_close);
  cancel(_grace);
  if (_drainStart) return;  // a second push does not extend the window
  _drainStart = nowMs();
  _cap = _clock->schedule(_config.pushCapMs, [this] {
    _cap = 0;
    drainEnd(false, "cap");
  });
  _check = _clock->schedule(_config.pushCheckMs, [this] {
    _check = 0;
    if (!_repo.connected || !_repo.connected()) drainEnd(false, "offline");
  });
}

void BackgroundLink::drainEnd(bool ok, const QString& why) {
  if (!_drainStart || _disposed) return;
  const qint64 ms = nowMs() - *_drainStart;
  // Cleared before the callbacks and before maybePark, which refuses to act while a window is
  // open.
  _drainStart.reset();
  cancel(_cap);
  cancel(_check);
  QVariantMap fields{{"ms", ms}, {"ok", ok}};
  if (!why.isEmpty()) fields["why"] = why;
  if (_log) _log("drain_done", fields);
  std::weak_ptr<bool> alive = _alive;
  if (_sink) {
    // A retry is requested just for a failure in the background. The answer may come after this
    // object is gone, hence the weak pointer.
    _sink->drained(ms, ok, !ok && _background, [this, alive, why](bool retry) {
      if (retry && !alive.expired() && _log) {
        _log("retry_sched", {{"why", why.isEmpty() ? QString("failed") : why}});
      }
    });
  }
  if (!_background) return;
  if (ok) {
    cancel(_grace);
    _grace = _clock->schedule(_config.drainedGraceMs, [this] {
      _grace = 0;
      maybePark("drained");
    });
  } else {
    maybePark(why.isEmpty() ? QString("failed") : why);
  }
}

void BackgroundLink::maybePark(const QString& why) {
  auto may = [this] { return !_disposed && _background && !_parked && !_drainStart; };
  if (!may()) return;
  std::weak_ptr<bool> alive = _alive;
  auto decide = [this, alive, may, why](std::optional<bool> held) {
    // Must come before may(), which reads members through this.
    if (alive.expired()) return;
    // A push or a return to the foreground meanwhile wins over this answer.
    if (!may()) return;
    // No answer counts as hold. The question is then asked again after idleCloseMs, 60 s by
    // default.
    if (!held || *held) {
      armClose();
      return;
    }
    _parked = true;
    QVariantMap fields{{"why", why}};
    // Whole seconds: 125,900 ms gives 125.
    if (_backgroundAt) fields["after_s"] = (nowMs() - *_backgroundAt) / 1000;
    if (_log) _log("bg_close", fields);
    if (_repo.setParked) _repo.setParked(true, [] {});
  };
  if (_hold) {
    _hold(decide);
  } else {
    decide(false);
  }
}

void BackgroundLink::armClose() {
  cancel(_close);
  _close = _clock->schedule(_config.idleCloseMs, [this] {
    _close = 0;
    maybePark("timer");
  });
}

void BackgroundLink::onBackground() {
  // A repeated call is ignored, so _backgroundAt keeps the first moment.
  if (_disposed || _background) return;
  _background = true;
  _backgroundAt = nowMs();
  armClose();
}

void BackgroundLink::onForeground() {
  if (_disposed) return;
  _background = false;
  _backgroundAt.reset();
  // An open drain window is left to run its course.
  cancel(_close);
  cancel(_grace);
  if (_parked) {
    _parked = false;
    if (_repo.setParked) _repo.setParked(false, [] {});
  }
}

void BackgroundLink::onEvent(const MessagingEvent& event) {
  if (_disposed) return;
  if (event.kind == MessagingEvent::Kind::CaughtUp && _drainStart) {
    drainEnd(true, {});
    return;
  }
  // A reconnect in the background gets a fresh idle timer, unless a drain or its grace period
  // already leads to parking.
  if (event.kind == MessagingEvent::Kind::ConnectionChanged && event.connected && _background &&
      !_drainStart && !_grace) {
    _parked = false;
    if (!_close) armClose();
  }
}

// The timers capture this and must be cancelled before destruction. An open window ends without a
// report.
void BackgroundLink::dispose() {
  if (_disposed) return;
  _disposed = true;
  cancel(_close);
  cancel(_grace);
  cancel(_cap);
  cancel(_check);
}

}  // namespace orlind::app
