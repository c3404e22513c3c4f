/*
 * Puts the backup controller's state into words for one settings row and passes the row's actions
 * back to it. Two free functions build the texts from a view, and the row calls them each time QML
 * reads a property. It keeps no copy of the view: signals of the controller and of the catalogue
 * just tell QML to read again. The row's own state is the flag of a running reset.
 */
#include "features/settings/backup_tile.h"

#include <QLocale>

#include "shell/state/scope_of.h"
#include "data/router.h"
#include "data/messaging/session_ports.h"
#include "data/messaging/messaging_clock.h"
#include "features/chat_list/chat_banners.h"

namespace orlind::app {

QString describeBackup(const L10nQml& l10n, const QString& language, const std::optional<BackupView>& view,
                       const QDateTime& now) {
  // A view without a valid upload time reads the same as no view at all.
  if (!view || !view->lastUploadAt || !view->lastUploadAt->isValid())
    return l10n.value(QStringLiteral("backupNotYet")).toString();
  // Both sides are compared in local time. An upload at 22:30 UTC is 00:30 of the next day in
  // UTC+2, and that next day is the one checked against today.
  const QDateTime at = view->lastUploadAt->toLocalTime();
  const QString time = QLocale(language).toString(at.time(), QStringLiteral("HH:mm"));
  // The calendar day decides, not the hours passed: yesterday 23:59 shows its date.
  const QString when = at.date() == now.toLocalTime().date()
                           ? l10n.format(QStringLiteral("backupToday"), {time})
                           : bannerDate(at, language) + u' ' + time;
  return l10n.format(QStringLiteral("backupInfo"), {when});
}

QString describeHeldBackup(const L10nQml& l10n, const std::optional<BackupView>& view) {
  // No view and no error both mean nothing is held back.
  if (!view || !view->error) return QString();
  static const std::pair<QLatin1StringView, QLatin1StringView> kReasons[] = {
      {QLatin1StringView("kept_shrunk"), QLatin1StringView("backupHeldShrunk")},
      {QLatin1StringView("kept_not_restored"), QLatin1StringView("backupHeldNotRestored")},
      {QLatin1StringView("kept_waiting_holder"), QLatin1StringView("backupHeldWaitingHolder")},
  };
  for (const auto& [kind, key] : kReasons)
    if (*view->error == kind) return l10n.value(QString(key)).toString();
  // Other kinds of error give no text here, so the row does not claim a backup was held back when
  // the pass failed for another reason.
  return QString();
}

// ---- the row ------------------------------------------------------------------------------

BackupTileController::BackupTileController(QObject* parent) : QObject(parent) {}

BackupTileController::BackupTileController(ProviderScope& scope, QObject* parent) : QObject(parent) {
  attach(scope);
}

void BackupTileController::componentComplete() {
  if (ProviderScope* scope = scopeOf(this)) attach(*scope);
}

void BackupTileController::attach(ProviderScope& scope) {
  _backup = &scope.read(backupControllerProvider);
  _router = &scope.read(routerProvider);
  // A clock given through setClock() before this point is kept. Otherwise the lambda holds a share
  // of the messaging clock, which keeps that clock alive as long as the row needs it.
  if (!_now) {
    std::shared_ptr<SimulationClock> clock = scope.read(messagingClockProvider).shared();
    _now = [clock] { return clock->now(); };
  }
  connect(_backup, &BackupController::availableChanged, this, &BackupTileController::availableChanged);
  connect(_backup, &BackupController::viewChanged, this, &BackupTileController::summaryChanged);
  connect(_backup, &BackupController::busyChanged, this, &BackupTileController::runningChanged);
  // QML may have read the properties while the pointers were still null, so they are all announced
  // once. canGive has no signal of its own and follows availableChanged.
  emit availableChanged();
  emit summaryChanged();
  emit runningChanged();
  // Comes after the connections, so that the signals this read sets off reach the row.
  refresh();
}

void BackupTileController::setL10n(L10nQml* l10n) {
  if (_l10n == l10n) return;
  // Without this the former catalogue would go on triggering summary updates for a row that no
  // longer uses it.
  if (_l10n) disconnect(_l10n, nullptr, this, nullptr);
  _l10n = l10n;
  if (_l10n) connect(_l10n, &L10nQml::catalogueChanged, this, &BackupTileController::summaryChanged);
  emit l10nChanged();
  // Covers heldBack as well, which shares this signal.
  emit summaryChanged();
}

QString BackupTileController::summary() const {
  if (!_l10n || !_backup) return QString();
  return describeBackup(*_l10n, _l10n->localeName(), _backup->view(),
                        _now ? _now() : QDateTime::currentDateTime());
}

QString BackupTileController::heldBack() const {
  return _l10n && _backup ? describeHeldBackup(*_l10n, _backup->view()) : QString();
}

bool BackupTileController::canGive() const {
  return _router && _router->hasScreen(QStringLiteral("BackupGivePage"));
}

void BackupTileController::refresh() {
  if (_backup) _backup->reload();
}

void BackupTileController::reset() {
  if (!_backup || _busy) return;
  // Set before the call, so a second tap is refused while the reset runs and an immediate answer
  // still finds the flag to clear.
  _busy = true;
  emit busyChanged();
  _backup->reset([self = QPointer<BackupTileController>(this)](BackupResult<void> r) {
    const bool ok = r.has_value();
    // A row that left the screen meanwhile shows nothing.
    if (!self) return;
    self->_busy = false;
    // The row is free again before the outcome is told, so a listener of resetFinished can call
    // reset() once more.
    emit self->busyChanged();
    emit self->resetFinished(ok ? QStringLiteral("backupResetDone") : QStringLiteral("errNetwork"));
  });
}

}  // namespace orlind::app
