/*
 * Runs the account's backups in passes. BackupScheduler calls tick(), which reads the engine's
 * status, sees to the key, uploads what is wanted, moves the key off the server escrow and ends in
 * finish(), where a check for importable history may follow. The steps are chained callbacks that
 * share one Pass and hold a QPointer to the controller. _busy keeps passes from overlapping, and
 * _life, raised on each account or engine change, keeps late replies out of the state of the next
 * account.
 */
#include "data/backup/backup_controller.h"

#include <QGuiApplication>
#include <QPointer>

#include "shell/preferences_provider.h"
#include "shell/settings.h"
#include "shell/shared_preferences.h"
#include "shell/simulation_clock.h"
#include "shell/startup_log.h"
#include "data/account/account_notifier.h"
#include "data/account/account_state.h"
#include "data/messaging/session_ports.h"
#include "data/messaging/messaging_clock.h"

namespace orlind::app {

namespace {

// Preference set once the escrowed key is gone. Until then each pass with a backup engine also
// does the key steps of the migration.
constexpr char kMigrated[] = "backup_e2e_migrated";
// Holds back periodic passes only. With a tick every 180 s, about one tick in ten checks for an
// import (1800 / 180).
constexpr qint64 kImportEverySecs = 30 * 60;
constexpr int kFirstTickMs = 30'000;
constexpr int kTickEveryMs = 180'000;

}  // namespace

// ---- key info -----------------------------------------------------------------------------

BackupKeyInfoNotifier::BackupKeyInfoNotifier(AccountNotifier& account, QObject* parent)
    : QObject(parent) {
  // The info describes one account's key, so it must not outlast a change of account.
  connect(&account, &AccountNotifier::accountChanged, this, [this] { publish(std::nullopt); });
}

void BackupKeyInfoNotifier::publish(std::optional<BackupKeyInfo> info) {
  if (info == _value) return;
  _value = std::move(info);
  emit changed();
}

const Provider<BackupKeyInfoNotifier> backupKeyInfoProvider{
    "backupKeyInfoProvider", [](ProviderScope& s) {
      return std::make_unique<BackupKeyInfoNotifier>(s.read(accountProvider));
    }};

// ---- the controller -----------------------------------------------------------------------

// One pass of `tick`.
struct BackupController::Pass {
  // _life as it was when the pass began. A pass that outlives it still runs to its end, but no
  // longer touches the view or the busy flag.
  int life;
  std::shared_ptr<BackupEngine> engine;
  // An eager pass uploads whatever is uploadable, not just what is due; a periodic one is held to
  // the import interval; migrate is set while the escrowed key has still to go.
  bool eager, periodic, migrate;
  std::function<void()> done;
  BackupView view;
  // Filled by the migration steps in tick() or, failing that, by upload(), which looks the key up
  // only if this is still empty.
  std::optional<QByteArray> key;
};

BackupController::BackupController(Parts parts, QObject* parent)
    : QObject(parent), _parts(std::move(parts)) {
  connect(&_parts.account, &AccountNotifier::accountChanged, this, &BackupController::newLife);
  connect(&_parts.engine, &BackupEngineHolder::engineChanged, this, &BackupController::newLife);
  newLife();
}

// Forgets what was learned of the previous account or engine, then asks for the new status.
// Raising _life comes first, so that replies already under way fail live().
void BackupController::newLife() {
  ++_life;
  _vaulted = false;
  _lastImportAt.reset();
  _sharedKeyId.reset();
  _remoteAsked = false;
  _escrowIdCache.reset();
  // Cleared by force, because a pass from the earlier life will not do it: finish() clears the
  // flag only for a pass of the current life.
  setBusy(false);
  setView(std::nullopt);
  emit availableChanged();
  reload();
}

void BackupController::reload() {
  const std::shared_ptr<BackupEngine> engine = _parts.engine.shared();
  if (!engine || !_parts.account.signedIn()) return;
  engine->status([this, guard = QPointer(this), life = _life](BackupResult<BackupView> r) {
    // Two separate dangers: guard covers a controller that was destroyed, live() one that has
    // meanwhile moved on to another account or engine.
    if (!guard || !live(life)) return;
    if (!r) return startupLog(QStringLiteral("backup status: ") + r.error());
    setView(*r);
  });
}

void BackupController::setView(std::optional<BackupView> view) {
  if (view == _view) return;
  _view = std::move(view);
  emit viewChanged();
}

void BackupController::setBusy(bool busy) {
  if (busy == _busy) return;
  _busy = busy;
  emit busyChanged();
}

// The info holder belongs to the whole scope and is emptied on an account change; a late reply
// must not fill it with the previous account's key.
void BackupController::publish(int life, const BackupKeyInfo& info) {
  if (live(life)) _parts.keyInfo.publish(info);
}

// These fields speak of a key that has just been removed. Were _vaulted left true, ensureKey would
// not hand the next stored key to the vault.
void BackupController::clearKeyFields() {
  _vaulted = false;
  _sharedKeyId.reset();
  _escrowIdCache.reset();
}

// Writes the key to the vault and tells the engine how that went. The vault is an extra, so
// nothing here is an error to the caller: failing to set the flags is logged, and done gets the
// vault's own outcome, even when the controller or the engine is gone.
void BackupController::toVault(const QByteArray& key, std::function<void(VaultWrite)> done) {
  _parts.vault.write(key, [this, guard = QPointer(this), done = std::move(done)](VaultWrite w) {
    const std::shared_ptr<BackupEngine> engine = guard ? _parts.engine.shared() : nullptr;
    if (!engine) return done(w);
    engine->setVaultFlags(w.synced, false, [w, done](BackupResult<void> r) {
      if (!r) startupLog(QStringLiteral("backup: vault flags: ") + r.error());
      done(w);
    });
  });
}

// Stores a key found elsewhere (or made) as this device's and hands it to the vault.
void BackupController::keep(const QByteArray& key, std::function<void(BackupResult<void>)> done) {
  // The key store comes first and decides the result: a key that cannot be stored on this device
  // is not offered to the vault. The vault's outcome does not count.
  _parts.keyStore.write(
      key, [this, guard = QPointer(this), key, done = std::move(done)](BackupResult<void> r) {
        if (!guard) return;
        if (!r) return done(std::unexpected(r.error()));
        _vaulted = true;
        toVault(key, [done](VaultWrite) { done({}); });
      });
}

namespace {
// Whether `key` is there and a backup key of `userId`; a codec that cannot tell is an
// error for the caller, never a missing key that a new one would replace.
BackupResult<bool> isKeyOf(const BackupCodec& codec, const std::optional<QByteArray>& key,
                           const QString& userId) {
  // A missing or empty key is a plain no, which sends the caller on to the next source without
  // asking the codec.
  if (!key || key->isEmpty()) return false;
  return codec.keyMatches(*key, userId);
}
}  // namespace

// Searches the key store, the vault, the server escrow and the keys the core holds, in that order,
// and makes a new key only when none of them has a match. An error stops the search, since a new
// key could then end up beside one that exists. The lambdas are written last step first, as each
// captures the one it falls back to. Without an account the answer is an empty optional, not an
// error.
void BackupController::ensureKey(BackupReply<std::optional<QByteArray>> done) {
  const std::optional<Account> account = _parts.account.account();
  if (!account) return later(this, [done] { done(std::optional<QByteArray>()); });
  const QString user = account->userId;
  QPointer guard(this);
  auto matches = [this, user](const std::optional<QByteArray>& k) {
    return isKeyOf(_parts.codec, k, user);
  };
  // A key found outside the key store is adopted through keep(), so the next search ends at the
  // store.
  auto found = [this, guard, done](const QByteArray& key) {
    keep(key, [key, done](BackupResult<void> r) {
      if (!r) return done(std::unexpected(r.error()));
      done(std::optional(key));
    });
  };
  // The new key reaches the caller only after the key store has taken it, so no backup is uploaded
  // under a key this device failed to save.
  auto fresh = [this, guard, user, done] {
    const BackupResult<QByteArray> made = _parts.codec.newKey(user);
    if (!made) return done(std::unexpected(made.error()));
    const QByteArray key = *made;
    if (key.isEmpty()) return done(std::unexpected(QStringLiteral("no new backup key")));
    _parts.keyStore.write(key, [this, guard, key, done](BackupResult<void> r) {
      if (!guard) return;
      if (!r) return done(std::unexpected(r.error()));
      _vaulted = true;
      toVault(key, [key, done](VaultWrite w) {
        startupLog(QStringLiteral("backup: new key") +
                   (w.stored ? QString() : QStringLiteral(" (no platform vault)")));
        done(std::optional(key));
      });
    });
  };
  // The account's key that the core holds (the one a link brought, or one an own device
  // shared): a new key beside it would be a second root key, whose backups expire the
  // other's. The newest matching one; errors reach the caller, who asks again later.
  auto held = [this, guard, matches, found, fresh, done] {
    // Held keys are asked of the restore engine, not of the backup engine used for the escrow.
    // Without one there is nothing to ask, and a new key is made.
    const std::shared_ptr<BackupEngine> engine = _parts.restoreEngine.shared();
    if (!engine) return fresh();
    engine->heldKeys([guard, matches, found, fresh, done](BackupResult<QList<QByteArray>> r) {
      if (!guard) return;
      if (!r) return done(std::unexpected(r.error()));
      // The list runs from oldest to newest, so it is walked from the back: of keys 1, 2 and 3
      // where 1 and 2 match, 2 is taken.
      for (auto it = r->crbegin(); it != r->crend(); ++it) {
        const BackupResult<bool> m = matches(*it);
        if (!m) return done(std::unexpected(m.error()));
        if (*m) return found(*it);
      }
      fresh();
    });
  };
  // Without a backup engine the escrow is passed over and the search goes on with the held keys.
  auto escrow = [this, guard, matches, found, held, done] {
    const std::shared_ptr<BackupEngine> engine = _parts.engine.shared();
    if (!engine) return held();
    engine->escrowedKey(
        [guard, matches, found, held, done](BackupResult<std::optional<QByteArray>> r) {
          if (!guard) return;
          if (!r) return done(std::unexpected(r.error()));
          const BackupResult<bool> m = matches(*r);
          if (!m) return done(std::unexpected(m.error()));
          if (*m) return found(**r);
          held();
        });
  };
  _parts.keyStore.read(
      [this, guard, matches, found, escrow, done](std::optional<QByteArray> stored) {
        if (!guard) return;
        const BackupResult<bool> m = matches(stored);
        if (!m) return done(std::unexpected(m.error()));
        if (*m) {
          // A stored key is handed to the vault once, until newLife or clearKeyFields resets the
          // flag. The flag is set before the write, so a second search does not send the key
          // again, and the caller does not wait for the vault.
          if (!_vaulted) {
            _vaulted = true;
            toVault(*stored, [](VaultWrite) {});
          }
          return done(stored);
        }
        _parts.vault.read([guard, matches, found, escrow, done](std::optional<QByteArray> vaulted) {
          if (!guard) return;
          const BackupResult<bool> m = matches(vaulted);
          if (!m) return done(std::unexpected(m.error()));
          if (*m) return found(*vaulted);
          escrow();
        });
      });
}

// Answers with the state of the key, sharing the key first if no holder is reported for it. It is
// unrelated to the lambda of the same name in ensureKey.
void BackupController::held(const std::shared_ptr<BackupEngine>& engine, const QByteArray& key,
                            BackupReply<BackupKeyInfo> done) {
  const int life = _life;
  QPointer guard(this);
  engine->keyState(false, [this, guard, life, engine, key, done](BackupResult<BackupKeyInfo> s) {
    if (!guard) return;
    if (!s) return done(s);
    // The holder count may still be 0 after a share. Remembering the shared id keeps later passes
    // from sharing the same key again; an empty id never counts as shared.
    const bool sharedAlready = !s->keyId.isEmpty() && _sharedKeyId == s->keyId;
    if (s->holders > 0 || sharedAlready) {
      publish(life, *s);
      return done(s);
    }
    engine->shareKey(key, [this, guard, life, engine, done](BackupResult<void> r) {
      if (!guard) return;
      if (!r) return done(std::unexpected(r.error()));
      // The first answer predates the share, so the state is read again and this one is published
      // and returned.
      engine->keyState(false, [this, guard, life, done](BackupResult<BackupKeyInfo> again) {
        if (!guard) return;
        if (again) {
          _sharedKeyId = again->keyId;
          publish(life, *again);
        }
        done(again);
      });
    });
  });
}

void BackupController::escrowKeyId(const std::shared_ptr<BackupEngine>& engine,
                                   BackupReply<std::optional<QString>> done) {
  // A successful answer is reused until an upload, newLife or clearKeyFields drops it. Errors are
  // not kept, so the next caller asks again.
  if (_escrowIdCache) return later(this, [done, id = *_escrowIdCache] { done(id); });
  engine->escrowKeyId([this, guard = QPointer(this), done](BackupResult<std::optional<QString>> r) {
    if (guard && r) _escrowIdCache = *r;
    done(r);
  });
}

// Replaces the key with a fresh one if the escrow holds it, and passes on the key to continue
// with. An error does not stop the pass: it is logged, and done gets the key that was passed in.
void BackupController::rotateEscrowed(const std::shared_ptr<BackupEngine>& engine,
                                      const QByteArray& key, std::function<void(QByteArray)> done) {
  QPointer guard(this);
  auto fail = [key, done](const QString& e) {
    startupLog(QStringLiteral("backup: rotation: ") + e);
    done(key);
  };
  held(engine, key, [this, guard, engine, key, done, fail](BackupResult<BackupKeyInfo> info) {
    if (!guard) return;
    if (!info) return fail(info.error());
    // With the escrow deleted there is nothing to move away from, and a key not yet reported as
    // kept is left alone until a later pass.
    if (info->escrowDeleted || !info->keyKept) return done(key);
    escrowKeyId(engine, [this, guard, engine, key, done, fail,
                         keyId = info->keyId](BackupResult<std::optional<QString>> id) {
      if (!guard) return;
      if (!id) return fail(id.error());
      // Only the very key in the escrow is rotated: with current id "a", an escrow id of "b" or
      // none leaves the key as it is, while "a" goes on to rotate.
      if (!*id || **id != keyId) return done(key);
      engine->rotate(key, [this, guard, engine, done, fail](BackupResult<QByteArray> fresh) {
        if (!guard) return;
        if (!fresh) return fail(fresh.error());
        const QByteArray next = *fresh;
        // As in keep(), the device's own store must take the new key before the vault is offered
        // it.
        _parts.keyStore.write(next, [this, guard, engine, next, done, fail](BackupResult<void> w) {
          if (!guard) return;
          if (!w) return fail(w.error());
          toVault(next, [this, guard, engine, next, done, fail](VaultWrite v) {
            if (!guard) return;
            engine->keyState(
                false, [this, guard, next, done, fail, v](BackupResult<BackupKeyInfo> s) {
                  if (!guard) return;
                  if (!s) return fail(s.error());
                  // The rotated key counts as shared from here on, so held() does not share it
                  // again.
                  _sharedKeyId = s->keyId;
                  startupLog(QStringLiteral("backup: key rotated off the escrow") +
                             (v.stored ? QString()
                                       : QStringLiteral(" (no platform vault: the old snapshot "
                                                        "stays until a computer keeps the key)")));
                  done(next);
                });
          });
        });
      });
    });
  });
}

// Deletes the escrowed key once the current key can stand alone. Whenever a condition is not met
// or a step fails, done runs without the migration mark being set, so a later pass tries again.
void BackupController::deleteEscrowWhenSafe(const std::shared_ptr<BackupEngine>& engine,
                                            const QByteArray& key, std::function<void()> done) {
  QPointer guard(this);
  auto fail = [done](const QString& e) {
    startupLog(QStringLiteral("backup: escrow delete: ") + e);
    done();
  };
  // With this mark stored, later passes skip the key steps in tick() and the escrow deletion.
  auto migrated = [this, guard, done] {
    if (guard) _parts.prefs->setBool(kMigrated, true);
    done();
  };
  held(engine, key, [this, guard, engine, done, fail, migrated](BackupResult<BackupKeyInfo> info) {
    if (!guard) return;
    if (!info) return fail(info.error());
    if (info->escrowDeleted) return migrated();
    // Both are needed before the old key may go: a snapshot made with the current key, and that
    // key kept.
    if (!info->snapshotOnKey || !info->keyKept) return done();
    escrowKeyId(engine, [guard, engine, done, fail, migrated,
                         keyId = info->keyId](BackupResult<std::optional<QString>> id) {
      if (!guard) return;
      if (!id) return fail(id.error());
      // The escrow still holds the current key: deleting it would leave nothing to restore with.
      if (*id && **id == keyId) return done();
      // Reached when the escrow holds a different key or reports no id at all; in both cases a
      // successful delete completes the migration.
      engine->escrowDelete([fail, migrated](BackupResult<void> r) {
        if (!r) return fail(r.error());
        startupLog(QStringLiteral("backup: escrowed key deleted"));
        migrated();
      });
    });
  });
}

void BackupController::askRemote(const std::shared_ptr<BackupEngine>& engine,
                                 std::function<void()> done) {
  // The remote state is asked for after an upload, until one query succeeds in this life. A failed
  // one leaves the flag unset, so the next upload asks again; done runs in both cases.
  if (_remoteAsked) return done();
  engine->keyState(
      true, [this, guard = QPointer(this), life = _life, done](BackupResult<BackupKeyInfo> s) {
        if (!guard) return;
        if (!s) {
          startupLog(QStringLiteral("backup: remote state: ") + s.error());
        } else if (live(life)) {
          publish(life, *s);
          _remoteAsked = true;
        }
        done();
      });
}

void BackupController::importCheck(const std::shared_ptr<BackupEngine>& engine,
                                   std::function<void()> done) {
  // The outcome goes to the log alone; a failed check does not make the pass fail.
  engine->importCheck([done](BackupResult<bool> r) {
    if (!r) {
      startupLog(QStringLiteral("backup: history import check: ") + r.error());
    } else if (*r) {
      startupLog(QStringLiteral("backup: history import started"));
    }
    done();
  });
}

void BackupController::tick(bool eager, bool periodic, std::function<void()> done) {
  const std::shared_ptr<BackupEngine> engine = _parts.engine.shared();
  const std::shared_ptr<BackupEngine> restore = _parts.restoreEngine.shared();
  // A refused call still runs done, so that a caller waiting on the pass, such as reset(), gets
  // its answer.
  if ((!engine && !restore) || _busy || !_parts.account.signedIn() ||
      _parts.restorePending.value()) {
    if (done) later(this, std::move(done));
    return;
  }
  setBusy(true);
  if (!engine) {
    // No backups of its own here: a pass only looks for the history the service holds.
    auto pass = std::make_shared<Pass>(Pass{.life = _life,
                                            .engine = restore,
                                            .eager = eager,
                                            .periodic = periodic,
                                            .migrate = false,
                                            .done = std::move(done),
                                            .view = {},
                                            .key = {}});
    return finish(pass);
  }
  // For the migration a missing preference counts the same as a stored false; only a stored true
  // ends it.
  auto pass = std::make_shared<Pass>(
      Pass{.life = _life,
           .engine = engine,
           .eager = eager,
           .periodic = periodic,
           .migrate = _parts.prefs->getBool(kMigrated) != std::optional(true),
           .done = std::move(done),
           .view = {},
           .key = {}});
  QPointer guard(this);
  engine->status([this, guard, pass](BackupResult<BackupView> view) {
    if (!guard) return;
    if (!view) return failed(pass, view.error());
    pass->view = *view;
    // Once migrated, a pass with nothing to upload never looks for the key; upload() does that
    // when it has something to send.
    if (!pass->migrate) return upload(pass);
    ensureKey([this, guard, pass](BackupResult<std::optional<QByteArray>> key) {
      if (!guard) return;
      if (!key) return failed(pass, key.error());
      // The first view was read before the key was looked up and perhaps rotated, so it is read
      // again before upload() decides by it.
      auto reread = [this, guard, pass] {
        pass->engine->status([this, guard, pass](BackupResult<BackupView> again) {
          if (!guard) return;
          if (!again) return failed(pass, again.error());
          pass->view = *again;
          upload(pass);
        });
      };
      // No key and no error means that the account went away in the meantime, so there is nothing
      // to rotate.
      if (!*key) return reread();
      rotateEscrowed(pass->engine, **key, [pass, reread](QByteArray rotated) {
        pass->key = std::move(rotated);
        reread();
      });
    });
  });
}

void BackupController::upload(const std::shared_ptr<Pass>& pass) {
  // A view that is uploadable but not yet due is sent by an eager pass and left for later by an
  // ordinary one.
  const bool uploads = pass->eager ? pass->view.uploadable : pass->view.due;
  if (!uploads) return afterUpload(pass);
  QPointer guard(this);
  auto send = [this, guard, pass] {
    pass->engine->upload(*pass->key, [this, guard, pass](BackupResult<BackupView> view) {
      if (!guard) return;
      if (!view) return failed(pass, view.error());
      pass->view = *view;
      // Dropped so that deleteEscrowWhenSafe, which may follow in this same pass, compares against
      // an id read after the upload.
      _escrowIdCache.reset();
      // An upload may be answered without a call error and still carry an error in its view. That
      // view is shown like any other, but the remote state is not asked for.
      if (pass->view.error && pass->view.error->startsWith(QStringLiteral("kept_")))
        startupLog(QStringLiteral("backup: ") + *pass->view.error);
      if (pass->view.error) return afterUpload(pass);
      askRemote(pass->engine, [this, guard, pass] {
        if (guard) afterUpload(pass);
      });
    });
  };
  if (pass->key) return send();
  ensureKey([this, guard, pass, send](BackupResult<std::optional<QByteArray>> key) {
    if (!guard) return;
    if (!key) return failed(pass, key.error());
    pass->key = *key;
    if (!pass->key) return afterUpload(pass);
    send();
  });
}

// Also reached when nothing was uploaded: a migrating pass already has its key from tick(), so it
// can delete the escrowed key without a new upload.
void BackupController::afterUpload(const std::shared_ptr<Pass>& pass) {
  if (live(pass->life)) setView(pass->view);
  if (!pass->key || !pass->migrate) return finish(pass);
  deleteEscrowWhenSafe(pass->engine, *pass->key, [this, guard = QPointer(this), pass] {
    if (guard) finish(pass);
  });
}

// Reads the status once more so that the view shows how things stand after the failure; if that
// fails too, the last view stays. finish() must run in both cases, or _busy would stay set and
// later ticks would be refused.
void BackupController::failed(const std::shared_ptr<Pass>& pass, const QString& error) {
  startupLog(QStringLiteral("backup: ") + error);
  pass->engine->status([this, guard = QPointer(this), pass](BackupResult<BackupView> view) {
    if (!guard) return;
    if (view && live(pass->life)) setView(*view);
    finish(pass);
  });
}

// The common exit of the passes. The busy flag is cleared only after the import check, so no new
// pass starts during it. A pass from an earlier life leaves the flag alone, as it may by now
// belong to a newer pass.
void BackupController::finish(const std::shared_ptr<Pass>& pass) {
  auto end = [this, guard = QPointer(this), pass] {
    if (!guard) return;
    if (live(pass->life)) setBusy(false);
    if (pass->done) pass->done();
  };
  // Passes that are not periodic check each time. A periodic one waits out the interval: after a
  // check at 10:00, a tick at 10:27 skips it and one at 10:30 checks again.
  const QDateTime now = _parts.clock->now();
  const bool check =
      !pass->periodic || !_lastImportAt || _lastImportAt->secsTo(now) >= kImportEverySecs;
  if (!check || !live(pass->life)) return end();
  // Noted before the check is sent, so a check that fails also waits out the interval on periodic
  // passes.
  _lastImportAt = now;
  importCheck(pass->engine, end);
}

// The engine is reset first and the local key removed only when that succeeded, so a failed reset
// leaves the key in place.
void BackupController::reset(BackupReply<void> done) {
  const std::shared_ptr<BackupEngine> engine = _parts.engine.shared();
  if (!engine) return later(this, [done] { done({}); });
  engine->reset([this, guard = QPointer(this), done](BackupResult<void> r) {
    if (!guard) return;
    if (!r) return done(r);
    _parts.keyStore.remove([this, guard, done] {
      if (!guard) return;
      // ensureKey asks the vault right after the key store, so a key left there would be found and
      // adopted again.
      _parts.vault.clear();
      clearKeyFields();
      // The pass that follows makes the new key.
      tick(false, false, [done] { done({}); });
    });
  });
}

// Removes this device's copies of the key and the shown view, without asking the engine to delete
// anything. done runs even if the controller is gone by then.
void BackupController::forget(std::function<void()> done) {
  _parts.keyStore.remove([this, guard = QPointer(this), done = std::move(done)] {
    if (guard) {
      _parts.vault.clear();
      clearKeyFields();
      setView(std::nullopt);
    }
    if (done) done();
  });
}

// Takes a key by its handoff code and restores with it. The answer is false when there is no
// engine or the code brings no key, and an error when a step fails. The key serves this restore
// and is not written to the key store here.
void BackupController::restoreOrphan(const QString& code, BackupReply<bool> done) {
  const std::shared_ptr<BackupEngine> engine = _parts.engine.shared();
  if (!engine) return later(this, [done] { done(false); });
  const int life = _life;
  QPointer guard(this);
  engine->handoffTake(code, [this, guard, life, engine,
                             done](BackupResult<std::optional<QByteArray>> key) {
    if (!guard) return;
    if (!key) return done(std::unexpected(key.error()));
    if (!*key) return done(false);
    engine->lateRestore(**key, [this, guard, life, engine,
                                done](BackupResult<BackupRestoreResult> r) {
      if (!guard) return;
      if (!r) return done(std::unexpected(r.error()));
      startupLog(QStringLiteral("backup: late restore restored=%1 chats=%2 messages=%3")
                     .arg(r->restored ? "true" : "false")
                     .arg(r->chats)
                     .arg(r->messages));
      const bool restored = r->restored;
      // The outcome of the restore is already settled, so this query only refreshes the published
      // info; if it fails, done still reports the restore.
      engine->keyState(true, [this, guard, life, done, restored](BackupResult<BackupKeyInfo> s) {
        if (guard && s) publish(life, *s);
        done(restored);
      });
    });
  });
}

const Provider<BackupController> backupControllerProvider{
    "backupControllerProvider", [](ProviderScope& s) {
      return std::make_unique<BackupController>(
          BackupController::Parts{.account = s.read(accountProvider),
                                  .engine = s.read(backupEngineProvider),
                                  .restoreEngine = s.read(backupRestoreEngineProvider),
                                  .codec = s.read(backupCodecProvider).codec(),
                                  .keyStore = s.read(backupKeyStoreProvider).store(),
                                  .vault = s.read(backupVaultProvider).store(),
                                  .keyInfo = s.read(backupKeyInfoProvider),
                                  .restorePending = s.read(backupRestorePendingProvider),
                                  .prefs = preferencesOf(s),
                                  .clock = s.read(messagingClockProvider).shared()});
    }};

// ---- the restore key ----------------------------------------------------------------------

void findRestoreKey(const BackupCodec& codec, BackupEngine& engine, BackupKeyStore& keyStore,
                    const QString& userId, BackupVault& vault,
                    BackupReply<std::optional<QByteArray>> done) {
  // Searches like ensureKey as far as the escrow, but only reads: a key that is found is not
  // stored, and none is made. If no source has a match, the answer is an empty optional. The codec
  // is captured by reference and must outlive the search.
  auto matches = [&codec, userId](const std::optional<QByteArray>& k) {
    return isKeyOf(codec, k, userId);
  };
  // The stores live as long as the scope; the engine is asked last, right away.
  keyStore.read([&engine, &vault, matches, done](std::optional<QByteArray> stored) {
    const BackupResult<bool> inStore = matches(stored);
    if (!inStore) return done(std::unexpected(inStore.error()));
    if (*inStore) return done(stored);
    vault.read([&engine, matches, done](std::optional<QByteArray> vaulted) {
      const BackupResult<bool> inVault = matches(vaulted);
      if (!inVault) return done(std::unexpected(inVault.error()));
      if (*inVault) return done(vaulted);
      engine.escrowedKey([matches, done](BackupResult<std::optional<QByteArray>> r) {
        if (!r) return done(std::unexpected(r.error()));
        const BackupResult<bool> escrowed = matches(*r);
        if (!escrowed) return done(std::unexpected(escrowed.error()));
        if (!*escrowed) return done(std::optional<QByteArray>());
        startupLog(QStringLiteral("backup: key from the server escrow"));
        done(*r);
      });
    });
  });
}

// ---- the scheduler ------------------------------------------------------------------------

BackupScheduler::BackupScheduler(AccountNotifier& account, BackupEngineHolder& engine,
                                 BackupEngineHolder& restoreEngine, BackupController& controller,
                                 std::shared_ptr<SimulationClock> clock, QObject* parent)
    : QObject(parent),
      _account(account),
      _engine(engine),
      _restoreEngine(restoreEngine),
      _controller(controller),
      _clock(std::move(clock)) {
  // Each of these can give or take away the reason to run, so a change of any begins the timing
  // anew.
  connect(&_account, &AccountNotifier::accountChanged, this, &BackupScheduler::restart);
  connect(&_engine, &BackupEngineHolder::engineChanged, this, &BackupScheduler::restart);
  connect(&_restoreEngine, &BackupEngineHolder::engineChanged, this, &BackupScheduler::restart);
  // The cast gives null when the application object is not a QGuiApplication; the timers then
  // drive the passes alone.
  if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
    connect(app, &QGuiApplication::applicationStateChanged, this,
            &BackupScheduler::appStateChanged);
  restart();
}

BackupScheduler::~BackupScheduler() {
  stop();
}

void BackupScheduler::stop() {
  // Pending timers are cancelled before their handles are dropped, since without a handle they
  // could no longer be stopped.
  if (_first) _clock->cancel(*_first);
  if (_periodic) _clock->cancel(*_periodic);
  _first.reset();
  _periodic.reset();
  _running = false;
}

void BackupScheduler::restart() {
  // Stopping first keeps two sets of timers from running side by side. Counted from a restart, the
  // ticks come at 30 s, then at 180 s, 360 s and so on.
  stop();
  if (!_account.signedIn() || (!_engine.engine() && !_restoreEngine.engine())) return;
  _running = true;
  QPointer guard(this);
  _first = _clock->schedule(kFirstTickMs, [this, guard] {
    if (!guard) return;
    // This timer has fired, so stop() must not try to cancel it.
    _first.reset();
    _controller.tick();
  });
  // The function schedules itself again, so it refers to itself through a weak pointer: a strong
  // one would form a cycle that is never freed. The scheduled callbacks hold it strongly, which
  // keeps it alive while one is pending.
  std::shared_ptr<std::function<void()>> every = std::make_shared<std::function<void()>>();
  *every = [this, guard, weak = std::weak_ptr(every)] {
    if (!guard) return;
    // The second argument marks the pass as periodic, which subjects it to the import interval.
    _controller.tick(false, true);
    if (auto self = weak.lock()) _periodic = _clock->schedule(kTickEveryMs, [self] { (*self)(); });
  };
  _periodic = _clock->schedule(kTickEveryMs, [every] { (*every)(); });
}

void BackupScheduler::appStateChanged(Qt::ApplicationState state) {
  if (!_running) return;
  // Leaving the foreground asks for an eager pass, so changes not yet due are uploaded as well;
  // coming back runs an ordinary one. An application that is merely inactive starts nothing.
  if (state == Qt::ApplicationHidden || state == Qt::ApplicationSuspended) {
    _controller.tick(true);
  } else if (state == Qt::ApplicationActive) {
    _controller.tick();
  }
}

const Provider<BackupScheduler> backupSchedulerProvider{
    "backupSchedulerProvider", [](ProviderScope& s) {
      return std::make_unique<BackupScheduler>(
          s.read(accountProvider), s.read(backupEngineProvider),
          s.read(backupRestoreEngineProvider), s.read(backupControllerProvider),
          s.read(messagingClockProvider).shared());
    }};

}  // namespace orlind::app
