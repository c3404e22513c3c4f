#pragma once

// The app's side of the encrypted server backup: it owns the backup key on this device
// (makes sure there is one, finds it again after a reinstall, moves the backup off a key the
// server once held in escrow), decides when the core is asked for an upload, publishes the
// backup's state and its key state, and restores an orphaned snapshot with a key another
// device hands over. Archive, sealing, upload, restore and every custody rule are the
// core's (through BackupEngine); diagnostics go to the start-up log only.
//
// Everything runs on the UI thread. A pass of `tick` is guarded by `busy`, so overlapping
// ticks return at once. A change of account or engine starts a new life: answers of the
// old one change nothing.

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "shell/state/provider.h"
#include "data/backup/backup_engine.h"
#include "data/backup/backup_keys.h"

namespace orlind::app {

class AccountNotifier;
class PendingFlagNotifier;
class SharedPreferences;
class SimulationClock;

// The key state last published; none again whenever the account changes.
class BackupKeyInfoNotifier : public QObject {
  Q_OBJECT
 public:
  explicit BackupKeyInfoNotifier(AccountNotifier& account, QObject* parent = nullptr);
  const std::optional<BackupKeyInfo>& value() const { return _value; }
  void publish(std::optional<BackupKeyInfo> info);

 signals:
  void changed();

 private:
  std::optional<BackupKeyInfo> _value;
};
extern const Provider<BackupKeyInfoNotifier> backupKeyInfoProvider;

// The hand-off of keys between devices is offered.
inline constexpr bool backupHandoffAvailable = true;

class BackupController : public QObject {
  Q_OBJECT
 public:
  struct Parts {
    AccountNotifier& account;
    BackupEngineHolder& engine;
    // The core's answers that need no backup engine here: the keys it holds.
    BackupEngineHolder& restoreEngine;
    const BackupCodec& codec;
    BackupKeyStore& keyStore;
    BackupVault& vault;
    BackupKeyInfoNotifier& keyInfo;
    PendingFlagNotifier& restorePending;
    std::shared_ptr<SharedPreferences> prefs;
    std::shared_ptr<SimulationClock> clock;
  };
  explicit BackupController(Parts parts, QObject* parent = nullptr);

  bool available() const { return _parts.engine.engine() != nullptr; }
  // None until the first status read of this life.
  const std::optional<BackupView>& view() const { return _view; }
  bool busy() const { return _busy; }

  // The key bytes, or none without an account: the stored key, the vault's, the escrow's,
  // the account's key the core holds, and only then a new one. Errors of the key store
  // write, the escrow read and the core reach `done`.
  void ensureKey(BackupReply<std::optional<QByteArray>> done);
  // One pass; never fails. `eager` uploads whenever the core allows it, not only when due.
  // Without a backup engine (this desktop) a pass only checks the history import, through
  // the restore engine.
  void tick(bool eager = false, bool periodic = false, std::function<void()> done = {});
  // Deletes the server backup and the key here, then runs one pass (which makes a new key).
  void reset(BackupReply<void> done);
  // Forgets the key here (account deletion); touches neither the server nor the core.
  void forget(std::function<void()> done = {});
  // Restores an orphaned snapshot with the key handed over under `code`; true when restored.
  void restoreOrphan(const QString& code, BackupReply<bool> done);
  // Reads the status again (the settings row when it opens).
  void reload();

 signals:
  void availableChanged();
  void viewChanged();
  void busyChanged();

 private:
  struct Pass;
  void newLife();
  bool live(int life) const { return life == _life; }
  void setView(std::optional<BackupView> view);
  void setBusy(bool busy);
  void publish(int life, const BackupKeyInfo& info);
  void toVault(const QByteArray& key, std::function<void(VaultWrite)> done);
  void keep(const QByteArray& key, std::function<void(BackupResult<void>)> done);
  void held(const std::shared_ptr<BackupEngine>& engine, const QByteArray& key,
            BackupReply<BackupKeyInfo> done);
  void rotateEscrowed(const std::shared_ptr<BackupEngine>& engine, const QByteArray& key,
                      std::function<void(QByteArray)> done);
  void deleteEscrowWhenSafe(const std::shared_ptr<BackupEngine>& engine, const QByteArray& key,
                            std::function<void()> done);
  void escrowKeyId(const std::shared_ptr<BackupEngine>& engine,
                   BackupReply<std::optional<QString>> done);
  void askRemote(const std::shared_ptr<BackupEngine>& engine, std::function<void()> done);
  void importCheck(const std::shared_ptr<BackupEngine>& engine, std::function<void()> done);
  void upload(const std::shared_ptr<Pass>& pass);
  void afterUpload(const std::shared_ptr<Pass>& pass);
  void failed(const std::shared_ptr<Pass>& pass, const QString& error);
  void finish(const std::shared_ptr<Pass>& pass);
  void clearKeyFields();

  Parts _parts;
  std::optional<BackupView> _view;
  int _life = 0;
  bool _busy = false;
  bool _vaulted = false;
  std::optional<QDateTime> _lastImportAt;
  std::optional<QString> _sharedKeyId;
  bool _remoteAsked = false;
  std::optional<std::optional<QString>> _escrowIdCache;
};
extern const Provider<BackupController> backupControllerProvider;

// The key the restore page restores with: the key store's when it matches the account,
// else the vault's, else the server escrow's. Errors of the escrow call reach `done`.
void findRestoreKey(const BackupCodec& codec, BackupEngine& engine, BackupKeyStore& keyStore,
                    const QString& userId, BackupVault& vault,
                    BackupReply<std::optional<QByteArray>> done);

// Drives `tick`: 30 s after the start of a signed-in life with an engine (the backup
// engine or the restore engine), every 180 s after that, eagerly when the app is hidden and
// once when it comes back.
class BackupScheduler : public QObject {
  Q_OBJECT
 public:
  BackupScheduler(AccountNotifier& account, BackupEngineHolder& engine,
                  BackupEngineHolder& restoreEngine, BackupController& controller,
                  std::shared_ptr<SimulationClock> clock, QObject* parent = nullptr);
  ~BackupScheduler() override;
  // The app's state changed (also called by the application's own listener).
  void appStateChanged(Qt::ApplicationState state);
  bool running() const { return _running; }

 private:
  void restart();
  void stop();
  AccountNotifier& _account;
  BackupEngineHolder& _engine;
  BackupEngineHolder& _restoreEngine;
  BackupController& _controller;
  std::shared_ptr<SimulationClock> _clock;
  std::optional<quint64> _first, _periodic;
  bool _running = false;
};
extern const Provider<BackupScheduler> backupSchedulerProvider;

}  // namespace orlind::app
