#pragma once

// The lock screen's way out when the passcode is forgotten: the lock is
// turned off and the account signed out, its chats kept on this device for
// the next sign-in. And the way on without the keyring that holds the account
// (the lock screen's and the keyring page's): the stores kept here stay as they
// are, and the next sign-in may make a new store key beside them.

#include <QObject>
#include <QString>
#include <functional>

#include "shell/state/provider.h"

namespace orlind::app {

class AppLockController;

class AppLockRecovery : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
 public:
  // Signs out keeping the account's data for a return; `done` gets an error
  // text, empty on success.
  using SignOut = std::function<void(std::function<void(QString)> done)>;
  // `allowFreshStart` sets the account aside for its keyring and lets the next opening make a
  // store key while stores of another are kept.
  AppLockRecovery(AppLockController& lock, SignOut signOut,
                  std::function<void()> allowFreshStart = {}, QObject* parent = nullptr);

  bool busy() const { return _busy; }
  // Turns the lock off, then signs out. When the lock cannot be turned off
  // the account stays signed in, so the chats stay behind the lock.
  Q_INVOKABLE void signInAgain();
  // The keyring that holds the account is gone for good: a fresh store key is allowed, the
  // lock is turned off when it covers the app (its passcode is in that keyring too), and the
  // account is signed out, kept for a return.
  Q_INVOKABLE void signInWithoutKeyring();

 signals:
  void busyChanged();
  void finished(bool ok);

 private:
  void end(bool ok);
  void signOutNow();
  AppLockController& _lock;
  SignOut _signOut;
  std::function<void()> _allowFreshStart;
  bool _busy = false;
};

class AppLockBackGuard;
// The lock's hold on the back action, for the life of the app.
extern const Provider<AppLockBackGuard> appLockBackGuardProvider;

}  // namespace orlind::app
