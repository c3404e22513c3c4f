#pragma once

// When the service logs this device out (the number was registered on
// another phone, or another device signed this one out), the app signs out
// here too, keeps the device for a return, and the registration screens show
// a notice saying what happened. Nothing of it is kept across a restart.

#include <QMetaObject>
#include <QObject>
#include <QtQml/qqmlregistration.h>

#include "shell/state/provider.h"

namespace orlind::app {

class AccountNotifier;
class MessagingSession;
struct MessagingEvent;

class SignedOutNoticeNotifier : public QObject {
  Q_OBJECT
  QML_ANONYMOUS
  Q_PROPERTY(bool visible READ visible NOTIFY visibleChanged)
 public:
  // Any sign-in hides the notice.
  explicit SignedOutNoticeNotifier(AccountNotifier& account, QObject* parent = nullptr);
  bool visible() const { return _visible; }
  Q_INVOKABLE void show() { set(true); }
  Q_INVOKABLE void dismiss() { set(false); }

  // Set by the account deletion while it signs out, so the log-out it
  // causes shows no notice; that flow clears it when it ends.
  bool suppressed = false;

 signals:
  void visibleChanged();

 private:
  void set(bool visible);
  bool _visible = false;
};

// Listens to the current session's events (a new session after a
// sign-in or sign-out gets a new subscription). A log-out while signed in
// and not suppressed shows the notice and signs out keeping the device.
class LoggedOutWatcher : public QObject {
  Q_OBJECT
 public:
  LoggedOutWatcher(MessagingSession& session, AccountNotifier& account,
                   SignedOutNoticeNotifier& notice, QObject* parent = nullptr);

 private:
  void subscribe();
  void onEvent(const MessagingEvent& e);

  MessagingSession& _session;
  AccountNotifier& _account;
  SignedOutNoticeNotifier& _notice;
  QMetaObject::Connection _subscription;
  bool _signingOut = false;  // one sign-out for a burst of log-outs
};

extern const Provider<SignedOutNoticeNotifier> signedOutNoticeProvider;
extern const Provider<LoggedOutWatcher> loggedOutWatcherProvider;

}  // namespace orlind::app
