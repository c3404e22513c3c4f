#pragma once

// Push registration: while an account is signed in, the push service's token goes
// to the messaging repository (and so to the core), each push wake-up is logged and
// acted on, and every return of the app to the foreground wakes the messenger's link.
// The holder builds the registration anew whenever the account or the messaging
// repository changes.

#include <QMetaObject>
#include <QObject>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "shell/state/provider.h"
#include "data/connlog/connection_log.h"
#include "pushes/push_service.h"

namespace orlind::app {

class AccountNotifier;
class AppPermissionsHolder;
class AppUpdateNotifier;
class ServiceLinkPort;
class MessagingSession;
template <class Port>
class SessionPort;
class NotificationPermissionPrompt;

struct PushRegistrationParts {
  PushService* service = nullptr;
  ServiceLinkPort* link = nullptr;
  bool signedIn = false;
  std::function<void(const QString& kind, const ConnLogFields& fields)> connLog;
  std::function<void(const QString& line)> startupLog;
  // The notification permission state's name; none when it cannot be read.
  std::function<std::optional<QString>()> notificationPermission;
  // The platform's silent update with its trigger; does nothing where there is none.
  std::function<void(const QString& trigger)> silentUpdate;
};

class PushRegistration : public QObject {
  Q_OBJECT
 public:
  explicit PushRegistration(PushRegistrationParts parts, QObject* parent = nullptr);
  ~PushRegistration() override;

  // Drops the foreground listener and every subscription; late answers of the
  // service register nothing afterwards. Also done on destruction.
  void dispose();
  bool active() const { return _active; }

 private:
  void start();
  void resumed();
  void onWake(const PushWake& wake);
  void log(const QString& line) const;
  void connLog(const QString& kind, const ConnLogFields& fields = {}) const;

  PushRegistrationParts _p;
  bool _active = false;
  // Shared with the service's pending answers, which may come after disposal.
  std::shared_ptr<bool> _disposed = std::make_shared<bool>(false);
  QMetaObject::Connection _lifecycle;
  std::vector<QMetaObject::Connection> _subscriptions;
  Qt::ApplicationState _appState = Qt::ApplicationInactive;
};

// Builds the registration anew when the account or the messaging session changes,
// when a request for the notification permission was granted, and when the permission's
// state is found changed on a return to the foreground (it may be changed in the system's
// settings meanwhile). A permission turned off withdraws nothing: wake-ups still keep the
// messages coming, and the new registration logs the new state.
class PushRegistrationHolder : public QObject {
  Q_OBJECT
 public:
  struct Parts {
    AccountNotifier& account;
    MessagingSession& session;
    SessionPort<ServiceLinkPort>& link;
    PushService& service;
    // Everything of the registration but the service, the link and the account.
    PushRegistrationParts rest;
  };
  explicit PushRegistrationHolder(Parts parts, QObject* parent = nullptr);
  ~PushRegistrationHolder() override;
  const PushRegistration* registration() const { return _registration.get(); }
  int builds() const { return _builds; }
  void rebuild();
  // A request for the notification permission was answered with a grant.
  void permissionGranted() { rebuild(); }
  // Reads the permission's state again; a change builds the registration anew.
  void checkPermission();

 private:
  std::optional<QString> permissionNow() const;

  Parts _p;
  std::unique_ptr<PushRegistration> _registration;
  std::optional<QString> _permission;
  Qt::ApplicationState _appState = Qt::ApplicationInactive;
  int _builds = 0;
};

// Registers nothing on this desktop; kept alive for the whole run.
class VoipRegistration : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
};

// The step the sign-out flow (sign_out/sign_out.h) awaits before signing the
// account out; nothing to do on this desktop, so `done` runs on the event loop at once.
class VoipSignOut : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  virtual void run(std::function<void()> done);
};

extern const Provider<PushService> pushServiceProvider;
extern const Provider<PushRegistrationHolder> pushRegistrationProvider;
extern const Provider<VoipRegistration> voipRegistrationProvider;
extern const Provider<VoipSignOut> voipSignOutProvider;
// The notifications' permission prompt, whose grant registers push again.
extern const Provider<NotificationPermissionPrompt> notificationPermissionPromptProvider;

}  // namespace orlind::app
