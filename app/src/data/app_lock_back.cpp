#include "data/app_lock_back.h"

#include "shell/app_lock.h"
#include "data/router.h"

namespace orlind::app {

AppLockBackGuard::AppLockBackGuard(AppLockController& lock, AppRouter& router, std::function<bool()> callAboveLock,
                                   QObject* parent)
    : QObject(parent), _lock(lock), _router(router), _callAboveLock(std::move(callAboveLock)) {
  connect(&_lock, &AppLockController::changed, this, &AppLockBackGuard::follow);
  follow();
}

AppLockBackGuard::~AppLockBackGuard() {
  if (_handler) _router.removeBackHandler(_handler);
}

void AppLockBackGuard::follow() {
  if (_lock.locked() && !_handler) {
    // Added last, so it is asked first. This desktop has no system back that
    // would close the app, so the action is only kept from the screens beneath.
    _handler = _router.addBackHandler([this] {
      if (!_lock.locked()) return false;
      return !(_callAboveLock && _callAboveLock());
    });
  } else if (!_lock.locked() && _handler) {
    _router.removeBackHandler(_handler);
    _handler = 0;
  }
}

}  // namespace orlind::app
