/*
 * Runs the giving side of a backup key hand-off and tells the register screen whether a kept key
 * exists. The controller's start picks the key, opens a session and shows its QR text, then wait
 * asks the session step by step until the key is taken or an error ends it. Each asynchronous
 * answer checks that the page still exists and that its run number is current before touching the
 * page. BackupGiveOffer follows the kept-key provider separately.
 */
#include "features/onboarding/backup_give_page.h"

#include <QPointer>

#include "shell/startup_log.h"
#include "shell/state/scope_of.h"

namespace orlind::app {

BackupGivePageController::BackupGivePageController(QObject* parent) : QObject(parent) {}

BackupGivePageController::BackupGivePageController(ProviderScope& scope, const QString& source,
                                                   QObject* parent)
    : QObject(parent) {
  setSource(source);
  attach(scope);
}

BackupGivePageController::~BackupGivePageController() {
  // Leaving the page ends the waiting loop and lets the service forget the code.
  ++_run;
  closeSession();
}

void BackupGivePageController::componentComplete() {
  if (ProviderScope* scope = scopeOf(this)) attach(*scope);
}

void BackupGivePageController::attach(ProviderScope& scope) {
  if (_scope) return;
  _scope = &scope;
  // Queued, so the run begins after the constructor or QML completion has returned. Qt drops the
  // call if the page is destroyed first.
  QMetaObject::invokeMethod(this, &BackupGivePageController::start, Qt::QueuedConnection);
}

void BackupGivePageController::setSource(const QString& source) {
  // Any text other than "own" selects the kept key.
  const bool own = source == QStringLiteral("own");
  if (own == _own) return;
  _own = own;
  emit sourceChanged();
}

QString BackupGivePageController::qrText() const {
  return _stage == QStringLiteral("showing") && _session ? _session->qrText() : QString();
}

void BackupGivePageController::setStage(const QString& stage) {
  if (_stage == stage) return;
  _stage = stage;
  emit stageChanged();
}

void BackupGivePageController::closeSession() {
  // The member is emptied before cancel runs, so a second close finds nothing to cancel.
  if (auto session = std::exchange(_session, nullptr)) session->cancel();
}

void BackupGivePageController::chooseKey(BackupReply<std::optional<QByteArray>> done) {
  if (_own) return _scope->read(backupControllerProvider).ensureKey(std::move(done));
  _scope->read(keptKeyToGiveProvider).whenLoaded([done](std::optional<QByteArray> key) {
    done(key);
  });
}

void BackupGivePageController::start() {
  if (!_scope) return;
  // The new number makes late answers of the previous run outdated before its session is closed.
  const int run = ++_run;
  closeSession();
  setStage(QStringLiteral("starting"));
  QPointer guard(this);
  // An error is logged even when its run is outdated, but then leaves the stage alone.
  auto failed = [this, guard, run](const QString& error) {
    startupLog(QStringLiteral("backup: give: ") + error);
    if (guard && current(run)) setStage(QStringLiteral("failed"));
  };
  chooseKey([this, guard, run, failed](BackupResult<std::optional<QByteArray>> key) {
    if (!guard || !current(run)) return;
    if (!key) return failed(key.error());
    // A missing key is not a failure: it ends in "nothing", without opening a session.
    if (!*key) return setStage(QStringLiteral("nothing"));
    _scope->read(backupGiverProvider)
        .giver()
        .start(
            **key, _own,
            [this, guard, run, failed](BackupResult<std::shared_ptr<BackupGiveSession>> session) {
              if (!session) return failed(session.error());
              if (!guard || !current(run)) {
                (*session)->cancel();
                return;
              }
              // Stored before the stage changes, because stageChanged also announces qrText, which
              // needs both the session and "showing".
              _session = *session;
              setStage(QStringLiteral("showing"));
              wait(run);
            });
  });
}

void BackupGivePageController::wait(int run) {
  if (!_session || !current(run)) return;
  QPointer guard(this);
  _session->step([this, guard, run](BackupResult<bool> taken) {
    if (!guard || !current(run)) return;
    if (!taken) {
      startupLog(QStringLiteral("backup: give: ") + taken.error());
      return setStage(QStringLiteral("failed"));
    }
    // False means the key is not taken yet, so the next step is asked for; the loop ends on true,
    // on an error or when the run is outdated.
    if (!*taken) return wait(run);
    startupLog(QStringLiteral("backup: key handed to the new phone"));
    setStage(QStringLiteral("done"));
  });
}

void BackupGiveOffer::componentComplete() {
  ProviderScope* scope = scopeOf(this);
  if (!scope) return;
  _kept = &scope->read(keptKeyToGiveProvider);
  connect(_kept, &KeptKeyToGive::changed, this, &BackupGiveOffer::availableChanged);
  // Bindings read false while _kept was null, so they are told to look again.
  emit availableChanged();
}

bool BackupGiveOffer::available() const {
  return _kept && _kept->key().has_value();
}

}  // namespace orlind::app
