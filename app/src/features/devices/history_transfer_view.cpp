/*
 * Presents the app's history transfer to QML as plain properties and lets a finished one be
 * dismissed. Nothing is copied: each getter reads the attached state when asked, and one shared
 * signal tells QML to read them all again. That signal fires when the transfer changes, when the
 * catalogue changes, and on attaching.
 */
#include "features/devices/history_transfer_view.h"

#include "shell/startup_log.h"
#include "shell/state/scope_of.h"
#include "data/devices/history_transfer.h"

namespace orlind::app {

HistoryTransferController::HistoryTransferController(QObject* parent) : QObject(parent) {}

HistoryTransferController::HistoryTransferController(ProviderScope& scope, QObject* parent)
    : QObject(parent) {
  attach(scope);
}

void HistoryTransferController::componentComplete() {
  // Without a scope the controller stays unattached, and the getters report no transfer.
  if (ProviderScope* scope = scopeOf(this)) attach(*scope);
}

void HistoryTransferController::attach(ProviderScope& scope) {
  _state = &scope.read(historyTransferProvider);
  connect(_state, &HistoryTransferState::currentChanged, this, &HistoryTransferController::changed);
  // QML may have read the properties before there was a state, so they are announced once here.
  emit changed();
}

void HistoryTransferController::setL10n(QObject* object) {
  auto* l10n = qobject_cast<L10nQml*>(object);
  if (_l10n == l10n) return;
  // Cuts every connection from the old catalogue, or its language changes would still signal here.
  if (_l10n) disconnect(_l10n, nullptr, this, nullptr);
  _l10n = l10n;
  // The text is built from the catalogue, so a language change must make QML read it again.
  if (_l10n) connect(_l10n, &L10nQml::catalogueChanged, this, &HistoryTransferController::changed);
  emit l10nChanged();
  emit changed();
}

bool HistoryTransferController::present() const {
  // The other getters go through this test before they dereference the state or its transfer.
  return _state && _state->current();
}

bool HistoryTransferController::sending() const {
  return present() && _state->current()->direction == HistoryDirection::send;
}

bool HistoryTransferController::failed() const {
  return present() && _state->current()->stage == HistoryStage::failed;
}

bool HistoryTransferController::finished() const {
  return present() && _state->current()->finished();
}

bool HistoryTransferController::waiting() const {
  return present() && _state->current()->stage == HistoryStage::waiting;
}

double HistoryTransferController::fraction() const {
  return present() ? _state->current()->fraction() : 0;
}

QString HistoryTransferController::text() const {
  if (!present() || !_l10n) return QString();
  return historyText(*_l10n, *_state->current());
}

void HistoryTransferController::dismiss() {
  // Also covers a missing state, since finished is false without one.
  if (!finished()) return;
  // The callback captures nothing, so it may run after this controller is gone.
  _state->dismiss([](std::expected<void, QString> r) {
    // The transfer stays shown; pressing again tries again.
    if (!r) startupLog(QStringLiteral("history dismiss: ") + r.error());
  });
}

}  // namespace orlind::app
