#pragma once

// While the app is locked, the back action must not move the screens kept
// beneath the lock screen: a handler ahead of all others takes it, and goes
// when the app is unlocked. With a call shown above the lock the call's own
// back handling runs instead.

#include <QObject>
#include <functional>

namespace orlind::app {

class AppLockController;
class AppRouter;

class AppLockBackGuard : public QObject {
  Q_OBJECT
 public:
  AppLockBackGuard(AppLockController& lock, AppRouter& router, std::function<bool()> callAboveLock,
                   QObject* parent = nullptr);
  ~AppLockBackGuard() override;
  bool installed() const { return _handler != 0; }

 private:
  void follow();
  AppLockController& _lock;
  AppRouter& _router;
  std::function<bool()> _callAboveLock;
  int _handler = 0;
};

}  // namespace orlind::app
