/*
 * Counts down to an expiry time with one-shot timers on a shared clock. The clock and the time
 * source come from the constructor or, for a glyph made in QML, from componentComplete; schedule
 * then sets either one long wait or the first tick, and each tick sets the next. The time left is
 * measured anew at every step instead of being counted down, so late timers do not add up to an
 * error.
 */
#include "features/message_views/expiry_glyph.h"

#include <QPointer>
#include <algorithm>

#include "features/chat_list/chat_list_wiring.h"

namespace orlind::app {

int expirySecondsShown(qint64 msLeft) {
  if (msLeft <= 0) return 0;
  // Rounding up keeps 0 for the moment of expiry: 1 ms shows 1, 1000 shows 1, 1001 shows 2.
  return int((msLeft + 999) / 1000);
}

ExpiryGlyphState::ExpiryGlyphState(QObject* parent) : QObject(parent) { _watch.look(); }

ExpiryGlyphState::ExpiryGlyphState(std::shared_ptr<SimulationClock> clock, Now now, QObject* parent)
    : QObject(parent), _clock(std::move(clock)), _now(std::move(now)) {
  _watch.look();
}

ExpiryGlyphState::~ExpiryGlyphState() { cancel(); }

void ExpiryGlyphState::componentComplete() {
  if (_clock) return;
  if (auto time = wiredServiceTime(this)) {
    _clock = std::move(time->clock);
    _now = std::move(time->now);
    // An expiry time set before the clock was there could not start a timer, so it is started
    // here.
    schedule();
    _watch.signalChanges();
  }
}

void ExpiryGlyphState::setExpiresAt(const QDateTime& at) {
  if (at == _expiresAt) return;
  _expiresAt = at;
  schedule();
  _watch.signalChanges();
}

std::optional<qint64> ExpiryGlyphState::msLeft() const {
  if (!_now || !_expiresAt.isValid()) return std::nullopt;
  const QDateTime now = _now();
  if (!now.isValid()) return std::nullopt;
  return now.msecsTo(_expiresAt);
}

bool ExpiryGlyphState::ring() const {
  const auto left = msLeft();
  // Stays true after the expiry time, when the time left is negative; fraction is then held at 0.
  return left && *left <= 60'000;
}

double ExpiryGlyphState::fraction() const {
  const auto left = msLeft();
  return left ? std::clamp(double(*left) / 60000.0, 0.0, 1.0) : 0.0;
}

void ExpiryGlyphState::cancel() {
  if (_timer && _clock) _clock->cancel(*_timer);
  _timer.reset();
}

void ExpiryGlyphState::schedule() {
  cancel();
  const auto left = msLeft();
  if (!left || !_clock) return;
  _shown = expirySecondsShown(*left);
  QPointer<ExpiryGlyphState> self(this);
  if (*left <= 60'000) {
    if (_shown < 1) return;  // already at 0: nothing more to count
    _timer = _clock->schedule(1000, [self] {
      if (self) self->tick();
    });
    return;
  }
  _timer = _clock->schedule(int(*left - 60'000 + 50), [self] {
    if (!self) return;
    self->_timer.reset();
    // Measured again, since the time source may have moved: if more than a minute is still left,
    // schedule sets another wait and nothing is signalled.
    const auto now = self->msLeft();
    self->schedule();
    if (now && *now <= 60'000) self->_watch.signalChanges();  // the ring replaces the icon
  });
}

void ExpiryGlyphState::tick() {
  // This timer has fired, so its id is dropped before any return; otherwise ticking would stay
  // true.
  _timer.reset();
  const auto left = msLeft();
  if (!left) return;
  const int shown = expirySecondsShown(*left);
  if (shown != _shown) {
    _shown = shown;
    _watch.signalChanges();
  }
  if (shown < 1) return;
  QPointer<ExpiryGlyphState> self(this);
  _timer = _clock->schedule(1000, [self] {
    if (self) self->tick();
  });
}

}  // namespace orlind::app
