/*
 * Derives what the update UI shows from three notifiers: the app update, the server's demand and
 * the account. Values are computed on each read, and a change in one of the three is re-emitted as
 * `changed`. Actions are forwarded to the update notifier and do nothing without one. An install
 * refused for lack of permission goes through the system settings and is retried on return.
 */
#include "updates/update_screens.h"

#include <QGuiApplication>
#include <QLocale>

#include "shell/state/scope_of.h"
#include "data/account/account_notifier.h"
#include "updates/update_service.h"

namespace orlind::app {

QString megabytesText(qint64 bytes) {
  // Negative counts show as "0.0", and the C locale keeps a point as the decimal sign: 12897485
  // bytes give "12.3".
  return QLocale::c().toString(static_cast<double>(std::max<qint64>(bytes, 0)) / 1048576.0, 'f', 1);
}

void AppUpdateModel::componentComplete() {
  ProviderScope* scope = scopeOf(this);
  if (!scope) return;
  attach(madeHolder(scope, appUpdateProvider), madeHolder(scope, serverUpdateDemandProvider),
         madeHolder(scope, accountProvider));
}

void AppUpdateModel::attach(AppUpdateNotifier* updates, ServerUpdateDemandNotifier* demand,
                            AccountNotifier* account) {
  // The old sources are disconnected before the pointers are replaced, so attaching again never
  // doubles the signals.
  for (QObject* o : {static_cast<QObject*>(_updates.data()), static_cast<QObject*>(_demand.data()),
                     static_cast<QObject*>(_account.data())})
    if (o) disconnect(o, nullptr, this, nullptr);
  _updates = updates;
  _demand = demand;
  _account = account;
  if (updates) connect(updates, &AppUpdateNotifier::changed, this, &AppUpdateModel::changed);
  if (demand) connect(demand, &ServerUpdateDemandNotifier::demandChanged, this, &AppUpdateModel::changed);
  if (account) connect(account, &AccountNotifier::signedInChanged, this, &AppUpdateModel::changed);
  emit changed();
}

QString AppUpdateModel::phase() const {
  switch (state().phase) {
    case UpdatePhase::idle: return QStringLiteral("idle");
    case UpdatePhase::checking: return QStringLiteral("checking");
    case UpdatePhase::upToDate: return QStringLiteral("upToDate");
    case UpdatePhase::available: return QStringLiteral("available");
    case UpdatePhase::downloading: return QStringLiteral("downloading");
    case UpdatePhase::ready: return QStringLiteral("ready");
    case UpdatePhase::failed: return QStringLiteral("failed");
  }
  return {};
}

bool AppUpdateModel::busy() const {
  const UpdatePhase p = state().phase;
  return p == UpdatePhase::downloading || p == UpdatePhase::checking;
}

QString AppUpdateModel::runningVersion() const { return _updates ? _updates->running().name : QString(); }

bool AppUpdateModel::releaseRequired() const {
  // Binding to a member of the returned temporary keeps that whole temporary alive to the end of
  // the function.
  const auto& m = state().manifest;
  return _updates && m && m->isRequiredFor(_updates->running());
}

bool AppUpdateModel::demanded() const { return _demand && _demand->demand() != UpdateDemand::none; }

QString AppUpdateModel::failureKey() const { return updateFailureKey(state()); }

double AppUpdateModel::progress() const {
  const AppUpdateState s = state();
  if (!s.manifest || s.manifest->size <= 0) return 0;
  // A count beyond the announced size, such as 110 of 100, is held at 1.0.
  return std::clamp(static_cast<double>(s.received) / static_cast<double>(s.manifest->size), 0.0, 1.0);
}

bool AppUpdateModel::bannerShown() const {
  if (!supported() || !hasManifest()) return false;
  // Under a demand a newer build is enough: running 41 with manifest 42 shows the banner whatever
  // `bannerVisible` says. `supported` has already ruled out a null `_updates`.
  if (demanded()) return _updates->running().build < state().manifest->build;
  return _updates->bannerVisible();
}

bool AppUpdateModel::blocking() const {
  return _demand && _demand->demand() == UpdateDemand::hard && _account && _account->signedIn();
}

QString AppUpdateModel::notesFor(const QString& language) const {
  return state().manifest ? state().manifest->notesFor(language) : QString();
}

void AppUpdateModel::check() {
  if (!_updates) return;
  // The model may be destroyed before the answer arrives, hence the guarded pointer.
  QPointer<AppUpdateModel> self(this);
  _updates->check([self](bool known) {
    if (!self) return;
    const auto& error = self->state().error;
    emit self->checked(known, error && error->kind == UpdateError::Kind::check);
  });
}

void AppUpdateModel::download() {
  if (_updates) _updates->download();
}

void AppUpdateModel::dismiss() {
  if (_updates) _updates->dismiss();
}

void AppUpdateModel::updateNow() {
  if (!_updates) return;
  QPointer<AppUpdateModel> self(this);
  _updates->install(false, [self](bool allowed) {
    if (self && !allowed) self->waitForPermission();
  });
}

void AppUpdateModel::waitForPermission() {
  // A failure to open the settings ends here, so no listener is left waiting for a return.
  if (!_updates || !qGuiApp || !_updates->platform().openInstallSettings()) return;
  // One wait at a time: a second refusal replaces the earlier listener.
  disconnect(_resume);
  _resume = connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState s) {
    if (s != Qt::ApplicationActive) return;
    // Dropped before the retry so that it runs once; the retry's empty callback keeps a second
    // refusal from reopening the settings.
    disconnect(_resume);
    const auto allowed = _updates ? _updates->platform().canInstall() : std::expected<bool, QString>(false);
    if (allowed && *allowed) _updates->install(false, [](bool) {});
  });
}

}  // namespace orlind::app
