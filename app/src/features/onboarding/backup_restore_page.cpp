/*
 * Restores the account's chats after sign-in and, when no key at hand opens a backup, takes the
 * key from another device. A run looks for a key and restores with it, retrying errors after
 * growing delays while a timer polls the progress. Without success the page offers "choose", from
 * which the scan passes a code to take, which restores with the received key. Both ways meet in
 * restoreWith and, on success, in finish, which clears the pending flag. Callbacks compare a run
 * number and a QPointer, so a restarted or closed page ignores late answers.
 */
#include "features/onboarding/backup_restore_page.h"

#include "shell/settings.h"
#include "shell/startup_log.h"
#include "shell/state/scope_of.h"
#include "data/account/account_notifier.h"
#include "data/account/account_state.h"
#include "data/messaging/session_ports.h"
#include "data/messaging/messaging_clock.h"

namespace orlind::app {

namespace {
// Counts the first try too, so an error is followed by at most two retries.
constexpr int kAttempts = 3;
constexpr int kPollMs = 200;
}  // namespace

// ---- the scan -----------------------------------------------------------------------------

BackupHandoffScanState::BackupHandoffScanState(OnCode onCode, std::function<void()> onCancel,
                                               QObject* parent)
    : QObject(parent), _onCode(std::move(onCode)), _onCancel(std::move(onCancel)) {}

void BackupHandoffScanState::setStage(const QString& stage) {
  if (_stage == stage) return;
  _stage = stage;
  emit stageChanged();
}

void BackupHandoffScanState::codeScanned(const QString& text) {
  // A code that comes while one is being taken is ignored.
  if (_stage != QStringLiteral("scanning") || text.trimmed().isEmpty()) return;
  // Set before the code is handed over, so an answer that comes back at once is not overwritten by
  // "waiting".
  setStage(QStringLiteral("waiting"));
  _onCode(text.trimmed(), [guard = QPointer(this)](BackupResult<bool> r) {
    // An error and a plain false both end in "failed", but just the error carries a message to
    // log.
    if (!r) startupLog(QStringLiteral("backup: handoff: ") + r.error());
    // On success the owner moves on; the scan stays waiting.
    if (guard && !(r && *r)) guard->setStage(QStringLiteral("failed"));
  });
}

void BackupHandoffScanState::cameraFailed() {
  // A computer without a camera is not a failed code: the person pastes the code's text.
  if (_noCamera) return;
  // The stage stays "scanning", so codeScanned still accepts pasted text.
  _noCamera = true;
  emit noCameraChanged();
}

void BackupHandoffScanState::again() {
  // Does nothing outside "failed", so a code being taken is not interrupted.
  if (_stage == QStringLiteral("failed")) setStage(QStringLiteral("scanning"));
}

void BackupHandoffScanState::cancel() {
  if (_onCancel) _onCancel();
}

// ---- the page -----------------------------------------------------------------------------

BackupRestorePageController::BackupRestorePageController(QObject* parent)
    : QObject(parent),
      _scan(new BackupHandoffScanState(
          [this](const QString& code, BackupReply<bool> done) { take(code, done); },
          [this] { setStage(QStringLiteral("choose")); }, this)) {}

BackupRestorePageController::BackupRestorePageController(ProviderScope& scope, QObject* parent)
    : BackupRestorePageController(parent) {
  attach(scope);
}

BackupRestorePageController::~BackupRestorePageController() {
  // Closing the page stops the run after its current call; the flag stays set.
  ++_run;
  stopPoll();
  if (_retryTimer && _parts.clock) _parts.clock->cancel(*_retryTimer);
}

void BackupRestorePageController::componentComplete() {
  if (ProviderScope* scope = scopeOf(this)) attach(*scope);
}

void BackupRestorePageController::attach(ProviderScope& scope) {
  if (_attached) return;
  _attached = true;
  // The providers are read once and must be in place before run, which uses them without null
  // checks.
  _parts = Parts{.restoreEngine = &scope.read(backupRestoreEngineProvider),
                 .engine = &scope.read(backupEngineProvider),
                 .codec = &scope.read(backupCodecProvider).codec(),
                 .keyStore = &scope.read(backupKeyStoreProvider).store(),
                 .vault = &scope.read(backupVaultProvider).store(),
                 .account = &scope.read(accountProvider),
                 .restorePending = &scope.read(backupRestorePendingProvider),
                 .profileSetupPending = &scope.read(profileSetupPendingProvider),
                 .clock = scope.read(messagingClockProvider).shared()};
  // Right after the current step of the event loop.
  QMetaObject::invokeMethod(this, &BackupRestorePageController::run, Qt::QueuedConnection);
}

void BackupRestorePageController::setStage(const QString& stage) {
  if (_stage == stage) return;
  _stage = stage;
  // Reset before the signal, so whoever reacts to "scanning" already finds a reset scan.
  if (stage == QStringLiteral("scanning")) _scan->reset();
  emit stageChanged();
}

void BackupRestorePageController::chooseScan() {
  if (_stage == QStringLiteral("choose")) setStage(QStringLiteral("scanning"));
}

void BackupRestorePageController::run() {
  if (!_attached) return;
  // Answers belonging to the run before this one compare unequal from here on and are dropped.
  ++_run;
  if (_retryTimer) _parts.clock->cancel(*_retryTimer);
  _retryTimer.reset();
  setStage(QStringLiteral("restoring"));
  const std::shared_ptr<BackupEngine> engine = _parts.restoreEngine->shared();
  // Without a restore engine or a signed-in account there is nothing to try, so the pending flag
  // is cleared at once.
  if (!engine || !_parts.account->signedIn()) return finish();
  poll(engine);
  attempt(1, std::nullopt);
}

void BackupRestorePageController::attempt(int number, std::optional<QByteArray> key) {
  const std::shared_ptr<BackupEngine> engine = _parts.restoreEngine->shared();
  const std::optional<Account> account = _parts.account->account();
  if (!engine || !account) return finish();
  // All attempts of one run share this number; attempt itself does not raise it.
  const int run = _run;
  QPointer guard(this);
  auto withKey = [this, guard, run, number, engine](std::optional<QByteArray> found) {
    if (!guard || run != _run) return;
    // Finding no key is an answer, not an error: it goes to withoutSuccess and uses up no retry.
    // The same holds below for a key that restores nothing.
    if (!found) return withoutSuccess(number, found, false);
    restoreWith(engine, *found, [this, guard, run, number, found](auto restored) {
      if (!guard || run != _run) return;
      if (!restored) return attemptFailed(number, found, restored.error());
      if (*restored) return finish();
      withoutSuccess(number, found, true);
    });
  };
  // A retry that already has a key goes straight to the restore and skips the search.
  if (key) return withKey(key);
  findRestoreKey(
      *_parts.codec, *engine, *_parts.keyStore, account->userId, *_parts.vault,
      [this, guard, run, number, withKey](BackupResult<std::optional<QByteArray>> found) {
        if (!guard || run != _run) return;
        // No key is passed on, so the next attempt searches again.
        if (!found) return attemptFailed(number, std::nullopt, {BackupRestoreError::Kind::failed, found.error()});
        withKey(*found);
      });
}

void BackupRestorePageController::withoutSuccess(int number, std::optional<QByteArray> key,
                                                 bool hadKey) {
  startupLog(QStringLiteral("backup: restored=false (key ") +
             (hadKey ? QStringLiteral("opens no snapshot") : QStringLiteral("none")) +
             QStringLiteral(")"));
  // The restore engine asks: a device without the general engine (this desktop) must still be
  // able to take the key of a backup that another device made.
  const std::shared_ptr<BackupEngine> engine = _parts.restoreEngine->shared();
  if (!engine || !backupHandoffAvailable) return finish();
  const int run = _run;
  // A failure here counts against the same attempt number: in attempt 2 it schedules attempt 3,
  // which restores again with the key if there was one.
  engine->keyState(
      true, [this, guard = QPointer(this), run, number, key](BackupResult<BackupKeyInfo> state) {
        if (!guard || run != _run) return;
        if (!state) return attemptFailed(number, key, {BackupRestoreError::Kind::failed, state.error()});
        // Either the person decides to bring the key from the other device, or the page
        // says that nothing comes back and how the earlier chats could: leaving at once
        // looked as if the sign-in had lost them.
        stopPoll();
        setStage(state->otherSnapshot() ? QStringLiteral("choose") : QStringLiteral("none"));
      });
}

void BackupRestorePageController::attemptFailed(int number, std::optional<QByteArray> key,
                                                const BackupRestoreError& error) {
  startupLog(QStringLiteral("backup: restore attempt") + QString::number(number) +
             QStringLiteral(": ") + error.message);
  // Damaged data ends the run at the first sight of it; trying again is left for the other kind of
  // failure.
  if (error.kind == BackupRestoreError::Kind::damaged) {
    stopPoll();
    setStage(QStringLiteral("damaged"));
    return;
  }
  if (number >= kAttempts) {
    stopPoll();
    setStage(QStringLiteral("failed"));
    return;
  }
  const int run = _run;
  // The delay grows with the number: retryDelayMs after attempt 1, twice that after attempt 2, and
  // a failed attempt 3 ends in "failed" above. Polling goes on during the wait.
  _retryTimer = _parts.clock->schedule(retryDelayMs * number,
                                       [this, guard = QPointer(this), run, number, key] {
                                         if (!guard || run != _run) return;
                                         // The timer has fired, so its id is forgotten before
                                         // anything could try to cancel it.
                                         _retryTimer.reset();
                                         attempt(number + 1, key);
                                       });
}

// Reports one of three outcomes through done: an error, false when nothing was restored or the
// page moved on, or true. Errors are passed on before the page is checked, so callers check it
// themselves before using the page.
void BackupRestorePageController::restoreWith(const std::shared_ptr<BackupEngine>& engine,
                                              const QByteArray& key,
                                              std::function<void(std::expected<bool, BackupRestoreError>)> done) {
  const int run = _run;
  engine->restore(
      key, [this, guard = QPointer(this), run, key, done](std::expected<BackupRestoreResult, BackupRestoreError> r) {
        if (!r) return done(std::unexpected(r.error()));
        if (!guard || run != _run || !r->restored) return done(false);
        // The key is stored just where the general engine exists; without one the restore still
        // succeeds and the key is not written.
        if (_parts.engine->engine()) {
          // The restore went through: a failed write only costs finding the key again later,
          // so it is logged and does not send the restore round again.
          _parts.keyStore->write(key, [](BackupResult<void> w) {
            if (!w) startupLog(QStringLiteral("backup: restored key not kept: ") + w.error());
          });
        }
        // This flag is cleared before done leads to finish, so it is already settled when the
        // router moves on.
        if (r->hasProfile) _parts.profileSetupPending->set(false);
        startupLog(
            QStringLiteral("backup: restored chats=%1 messages=%2").arg(r->chats).arg(r->messages));
        done(true);
      });
}

void BackupRestorePageController::take(const QString& code, BackupReply<bool> done) {
  const std::shared_ptr<BackupEngine> engine =
      _parts.restoreEngine ? _parts.restoreEngine->shared() : nullptr;
  // take can be called before attach has filled _parts. The answer is deferred, so the caller is
  // not called back from inside its own call.
  if (!engine) return later(this, [done] { done(false); });
  const int run = _run;
  QPointer guard(this);
  engine->handoffTake(
      code, [this, guard, run, engine, done](BackupResult<std::optional<QByteArray>> key) {
        if (!key) return done(std::unexpected(key.error()));
        // An answer without a key is reported as false, which the scan shows as a failed code.
        if (!*key || !guard) return done(false);
        restoreWith(engine, **key, [this, guard, run, done](std::expected<bool, BackupRestoreError> restored) {
          // finish needs the page and the same run, but done is called either way so that the scan
          // gets its answer.
          if (restored && *restored && guard && run == _run) finish();
          done(restored ? BackupResult<bool>(*restored) : std::unexpected(restored.error().message));
        });
      });
}

// A chain of one-shot timers: each firing reads the progress and schedules the next, until
// stopPoll cancels it. The first reading comes after 200 ms.
void BackupRestorePageController::poll(const std::shared_ptr<BackupEngine>& engine) {
  stopPoll();
  // Held weakly, so polling alone does not keep the engine alive; once the engine is gone the
  // chain ends.
  std::weak_ptr<BackupEngine> weak = engine;
  _pollTimer = _parts.clock->schedule(kPollMs, [this, guard = QPointer(this), weak] {
    if (!guard) return;
    // Forgotten before poll runs again, whose stopPoll would otherwise cancel a timer that has
    // already fired.
    _pollTimer.reset();
    const std::shared_ptr<BackupEngine> e = weak.lock();
    if (!e) return;
    // A failed read keeps the bar where it was; the restore's own answer reports failures.
    const BackupResult<double> p = e->restoreProgress();
    if (!p) startupLog(QStringLiteral("backup: restore progress: ") + p.error());
    if (p && *p != _progress) {
      _progress = *p;
      emit progressChanged();
    }
    poll(e);
  });
}

void BackupRestorePageController::stopPoll() {
  // The clock is missing when the page is destroyed before attach, as the destructor also comes
  // through here.
  if (_pollTimer && _parts.clock) _parts.clock->cancel(*_pollTimer);
  _pollTimer.reset();
}

// Reached after a successful restore and also when there is nothing to restore or to offer. The
// stage is left as it is, since clearing the flag is what ends the page.
void BackupRestorePageController::finish() {
  stopPoll();
  // The router moves on once the flag is gone.
  _parts.restorePending->set(false);
}

}  // namespace orlind::app
