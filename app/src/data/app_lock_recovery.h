#pragma once

// The lock screen's way out when the passcode is forgotten: the lock is
// turned off and the account signed out, its chats kept on this device for
// the next sign-in.

#include <QObject>
#include <QString>
#include <functional>

#include "core/state/provider.h"

namespace orlind::app {

class AppLockController;

class AppLockRecovery : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
 public:
  // Signs out keeping the account's data for a return; `done` gets an error
  // text, empty on success.
  using SignOut = std::function<void(std::function<void(QString)> done)>;
  AppLockRecovery(AppLockController& lock, SignOut signOut, QObject* parent = nullptr);

  bool busy() const { return _busy; }
  // Turns the lock off, then signs out. When the lock cannot be turned off
  // the account stays signed in, so the chats stay behind the lock.
  Q_INVOKABLE void signInAgain();

 signals:
  void busyChanged();
  void finished(bool ok);

 private:
  void end(bool ok);
  AppLockController& _lock;
  SignOut _signOut;
  bool _busy = false;
};

class AppLockBackGuard;
// The lock's hold on the back action, for the life of the app.
extern const Provider<AppLockBackGuard> appLockBackGuardProvider;

}  // namespace orlind::app
