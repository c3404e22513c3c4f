/*
 * Both public ways out end in one chain: the lock is turned off where needed, the injected
 * sign-out runs, and end() clears the busy state and reports the result. _busy admits one chain at
 * a time. The callbacks hold a QPointer, so a reply that comes after this object is gone does
 * nothing.
 */
#include "data/app_lock_recovery.h"

#include <QPointer>

#include "shell/app_lock.h"
#include "data/app_lock_back.h"
#include "data/router.h"

namespace orlind::app {

AppLockRecovery::AppLockRecovery(AppLockController& lock, SignOut signOut,
                                 std::function<void()> allowFreshStart, QObject* parent)
    : QObject(parent),
      _lock(lock),
      _signOut(std::move(signOut)),
      _allowFreshStart(std::move(allowFreshStart)) {}

void AppLockRecovery::signInAgain() {
  if (_busy) return;
  _busy = true;
  emit busyChanged();
  QPointer<AppLockRecovery> self(this);
  _lock.disable([self](QString error) {
    if (!self) return;
    if (!error.isEmpty()) return self->end(false);
    self->signOutNow();
  });
}

void AppLockRecovery::signInWithoutKeyring() {
  if (_busy) return;
  if (_allowFreshStart) _allowFreshStart();
  // This test must come before _busy is set: signInAgain returns at once while it is true, and the
  // sign-out would not start.
  if (_lock.locked()) return signInAgain();
  _busy = true;
  emit busyChanged();
  signOutNow();
}

void AppLockRecovery::signOutNow() {
  QPointer<AppLockRecovery> self(this);
  _signOut([self](QString signOutError) {
    if (self) self->end(signOutError.isEmpty());
  });
}

void AppLockRecovery::end(bool ok) {
  _busy = false;
  emit busyChanged();
  emit finished(ok);
}

const Provider<AppLockBackGuard> appLockBackGuardProvider{
    "appLockBackGuardProvider", [](ProviderScope& s) {
      // No call controller in this build: no call is ever shown above the lock.
      return std::make_unique<AppLockBackGuard>(s.read(appLockProvider), s.read(routerProvider), [] { return false; });
    }};

}  // namespace orlind::app
