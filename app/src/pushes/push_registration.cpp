#include "pushes/push_registration.h"

#include <QGuiApplication>

#include "shell/message_notifier.h"
#include "shell/preferences_provider.h"
#include "shell/startup_log.h"
#include "data/account/account_notifier.h"
#include "data/media/app_permissions.h"
#include "data/messaging/session_ports.h"
#include "data/notifications/phone_notifications.h"
#include "updates/update_service.h"

namespace orlind::app {

PushRegistration::PushRegistration(PushRegistrationParts parts, QObject* parent)
    : QObject(parent), _p(std::move(parts)) {
  if (!_p.signedIn || !_p.service || !_p.link) return;
  _active = true;
  if (qGuiApp) {
    _appState = qGuiApp->applicationState();
    _lifecycle = connect(qGuiApp, &QGuiApplication::applicationStateChanged, this,
                         [this](Qt::ApplicationState s) {
                           const bool back = s == Qt::ApplicationActive && _appState != Qt::ApplicationActive;
                           _appState = s;
                           if (back) resumed();
                         });
  }
  start();
}

PushRegistration::~PushRegistration() { dispose(); }

void PushRegistration::dispose() {
  *_disposed = true;
  disconnect(_lifecycle);
  for (const QMetaObject::Connection& c : _subscriptions) disconnect(c);
  _subscriptions.clear();
}

void PushRegistration::log(const QString& line) const {
  if (_p.startupLog) _p.startupLog(line);
}

void PushRegistration::connLog(const QString& kind, const ConnLogFields& fields) const {
  if (_p.connLog) _p.connLog(kind, fields);
}

namespace {
// A repository reply that writes its failure to the start-up log as "<what> failed (<error>)".
DoneReply loggedFailure(std::function<void(const QString&)> log, QString what) {
  return [log = std::move(log), what = std::move(what)](Done r) {
    if (!r && log) log(what + QStringLiteral(" failed (") + r.error().message + QLatin1Char(')'));
  };
}
}  // namespace

void PushRegistration::resumed() {
  connLog(QStringLiteral("resume"));
  _p.link->pushWake(loggedFailure(_p.startupLog, QStringLiteral("resume: pushWake")));
}

void PushRegistration::start() {
  auto disposed = _disposed;
  _p.service->isAvailable([this, disposed](bool available) {
    if (!available || *disposed) return;
    ServiceLinkPort* link = _p.link;
    // A new token is sent even when it equals the last one; its failures are ignored.
    _subscriptions.push_back(connect(_p.service, &PushService::tokenChanged, this,
                                     [link](const QString& token) { link->setPushToken(token); }));
    if (_p.notificationPermission) {
      if (const std::optional<QString> state = _p.notificationPermission()) {
        connLog(QStringLiteral("perm"), {{QStringLiteral("what"), QStringLiteral("notifications")},
                                         {QStringLiteral("state"), *state},
                                         {QStringLiteral("for"), QStringLiteral("push")}});
      }
    }
    _subscriptions.push_back(connect(_p.service, &PushService::woke, this, &PushRegistration::onWake));
    _p.service->token([this, disposed](std::optional<QString> token) {
      if (*disposed || !token) return;
      _p.link->setPushToken(*token, loggedFailure(_p.startupLog, QStringLiteral("push: setPushToken")));
    });
  });
}

void PushRegistration::onWake(const PushWake& wake) {
  log(QStringLiteral("push: ") + wake.text());
  switch (wake.kind()) {
    case PushWake::Kind::Update:
      connLog(QStringLiteral("push"), {{QStringLiteral("update"), true}});
      if (_p.silentUpdate) _p.silentUpdate(QStringLiteral("push"));
      return;
    case PushWake::Kind::Message: {
      ConnLogFields fields{{QStringLiteral("call"), wake.call}};
      if (wake.prio) fields.append({QStringLiteral("prio"), *wake.prio});
      if (wake.deleted) fields.append({QStringLiteral("deleted"), true});
      if (wake.retry) fields.append({QStringLiteral("retry"), true});
      connLog(QStringLiteral("push"), fields);
      _p.link->pushWake(loggedFailure(_p.startupLog, QStringLiteral("push: pushWake")));
      return;
    }
    case PushWake::Kind::Phone:
      // The phone secretary answers the call; here it is only recorded.
      connLog(QStringLiteral("push"), {{QStringLiteral("pstn"), true}});
      return;
  }
}

PushRegistrationHolder::PushRegistrationHolder(Parts parts, QObject* parent)
    : QObject(parent), _p(std::move(parts)) {
  connect(&_p.account, &AccountNotifier::accountChanged, this, &PushRegistrationHolder::rebuild);
  connect(&_p.session, &MessagingSession::changed, this, &PushRegistrationHolder::rebuild);
  if (qGuiApp) {
    _appState = qGuiApp->applicationState();
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState s) {
      const bool back = s == Qt::ApplicationActive && _appState != Qt::ApplicationActive;
      _appState = s;
      // Later, so the registration of now handles this return to the foreground first.
      if (back) QMetaObject::invokeMethod(this, &PushRegistrationHolder::checkPermission, Qt::QueuedConnection);
    });
  }
  rebuild();
}

PushRegistrationHolder::~PushRegistrationHolder() { _registration.reset(); }

std::optional<QString> PushRegistrationHolder::permissionNow() const {
  return _p.rest.notificationPermission ? _p.rest.notificationPermission() : std::nullopt;
}

void PushRegistrationHolder::checkPermission() {
  if (permissionNow() != _permission) rebuild();
}

void PushRegistrationHolder::rebuild() {
  // The previous registration lets go of its subscriptions before the next one starts.
  _registration.reset();
  _permission = permissionNow();
  PushRegistrationParts parts = _p.rest;
  parts.service = &_p.service;
  parts.link = &*_p.link;
  parts.signedIn = _p.account.signedIn();
  ++_builds;
  _registration = std::make_unique<PushRegistration>(std::move(parts));
}

void VoipSignOut::run(std::function<void()> done) {
  if (done) QMetaObject::invokeMethod(this, std::move(done), Qt::QueuedConnection);
}

const Provider<PushService> pushServiceProvider{
    "pushServiceProvider", [](ProviderScope&) { return std::make_unique<NoPushService>(); }};

const Provider<PushRegistrationHolder> pushRegistrationProvider{
    "pushRegistrationProvider", [](ProviderScope& s) {
      ConnectionLogger& connLog = s.read(connectionLogProvider);
      AppPermissionsHolder& permissions = s.read(appPermissionsProvider);
      AppUpdateNotifier& updates = s.read(appUpdateProvider);
      PushRegistrationParts rest;
      rest.connLog = [&connLog](const QString& kind, const ConnLogFields& fields) { connLog.add(kind, fields); };
      rest.startupLog = [](const QString& line) { startupLog(line); };
      rest.notificationPermission = [&permissions] {
        return std::optional<QString>(
            permissionStateName(permissions.permissions().status(AppPermission::notifications)));
      };
      rest.silentUpdate = [&updates](const QString& trigger) { updates.androidSilentUpdate(trigger); };
      return std::make_unique<PushRegistrationHolder>(PushRegistrationHolder::Parts{
          s.read(accountProvider), s.read(messagingSessionProvider), s.read(serviceLinkPortProvider),
          s.read(pushServiceProvider), std::move(rest)});
    }};

const Provider<VoipRegistration> voipRegistrationProvider{
    "voipRegistrationProvider", [](ProviderScope&) { return std::make_unique<VoipRegistration>(); }};

const Provider<VoipSignOut> voipSignOutProvider{
    "voipSignOutProvider", [](ProviderScope&) { return std::make_unique<VoipSignOut>(); }};

const Provider<NotificationPermissionPrompt> notificationPermissionPromptProvider{
    "notificationPermissionPromptProvider", [](ProviderScope& s) {
      AccountNotifier& account = s.read(accountProvider);
      auto prompt = std::make_unique<NotificationPermissionPrompt>(NotificationPermissionPrompt::Parts{
          s.read(messagingSessionProvider), preferencesOf(s), s.read(messageNotifierProvider),
          [&account] { return account.signedIn(); },
          // The push service of this build asks nothing and grants nothing.
          [](std::function<void(bool)> done) { done(false); }});
      QObject::connect(&account, &AccountNotifier::accountChanged, prompt.get(), [p = prompt.get()] { p->refresh(); });
      // A grant registers push again.
      QObject::connect(prompt.get(), &NotificationPermissionPrompt::granted, &s.read(pushRegistrationProvider),
                       &PushRegistrationHolder::permissionGranted);
      return prompt;
    }};

}  // namespace orlind::app
