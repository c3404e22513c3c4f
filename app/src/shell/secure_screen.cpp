/*
 * Counts the holders of each protection and calls the platform when the wanted state differs from
 * the one last applied. Both acquire methods raise a count and hand back a release that lowers it
 * at most once and does nothing after the demand is gone. The soft gate stands apart and judges a
 * confirm tap by the warned one before it.
 */
#include "shell/secure_screen.h"

#include <QPointer>

namespace orlind::app {

namespace {
Release once(std::function<void()> f) {
  auto done = std::make_shared<bool>(false);
  return [done, f = std::move(f)] {
    if (*done) return;
    *done = true;
    f();
  };
}
}  // namespace

SecureDemand::SecureDemand(std::shared_ptr<SecureScreenPlatform> platform, QObject* parent)
    : QObject(parent), _platform(std::move(platform)) {}

void SecureDemand::apply() {
  const bool wanted = _count > 0 || _always;
  // _applied starts empty, so the first apply reaches the platform even when the wanted state is
  // false.
  if (_applied != wanted) {
    _applied = wanted;
    _platform->setSecure(wanted);
  }
  emit changed();
}

Release SecureDemand::acquire() {
  ++_count;
  apply();
  QPointer<SecureDemand> self(this);
  return once([self] {
    if (!self) return;
    if (self->_count > 0) --self->_count;
    self->apply();
  });
}

void SecureDemand::setAlways(bool always) {
  if (always == _always) return;
  _always = always;
  apply();
}

void OverlayHideDemand::apply(State& s) {
  const bool wanted = s.count > 0;
  if (s.applied == wanted) return;
  s.applied = wanted;
  s.platform->setHideOverlays(wanted);
}

Release OverlayHideDemand::acquire() {
  ++_state->count;
  apply(*_state);
  return once([weak = std::weak_ptr<State>(_state)] {
    const auto s = weak.lock();
    if (!s) return;
    if (s->count > 0) --s->count;
    apply(*s);
  });
}

OverlaySoftGate::OverlaySoftGate(std::function<QDateTime()> clock)
    : _clock(clock ? std::move(clock) : [] { return QDateTime::currentDateTime(); }) {}

bool OverlaySoftGate::allow() {
  const QDateTime now = _clock();
  // Warned at 0 ms, a tap at 5000 ms passes and one at 5001 ms is warned anew, as is one after the
  // clock went back. Passing clears the warning, so a third tap starts over.
  if (_warnedAt && now >= *_warnedAt && _warnedAt->msecsTo(now) <= 5000) {
    _warnedAt.reset();
    return true;
  }
  _warnedAt = now;
  return false;
}

}  // namespace orlind::app
