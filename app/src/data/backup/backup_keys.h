#pragma once

// Backup keys on this computer, only ever in the keychain: this device's own key (the key
// store), the platform vault (none on this desktop), and the keys the account's other
// devices shared with this computer so that it can hand them to a new phone later (the
// kept keys), with the keeper job that copies them from the core. Values are base64 of
// the core's key bytes. A failing keychain read never stops a caller: it answers none (or
// nothing kept) and leaves a line in the start-up log.

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "shell/platform/keychain.h"
#include "shell/simulation_clock.h"
#include "shell/state/provider.h"
#include "data/backup/backup_engine.h"

namespace orlind::app {

class AccountNotifier;
class SharedPreferences;

class BackupKeyStore : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  virtual void read(std::function<void(std::optional<QByteArray>)> done) = 0;
  // Errors reach the caller.
  virtual void write(const QByteArray& key, BackupReply<void> done) = 0;
  // A failure is logged only.
  virtual void remove(std::function<void()> done = {}) = 0;
};

// The keychain item "backup_key" + the profile suffix.
class SecureBackupKeyStore final : public BackupKeyStore {
  Q_OBJECT
 public:
  SecureBackupKeyStore(Keychain& keychain, const QString& suffix, QObject* parent = nullptr);
  void read(std::function<void(std::optional<QByteArray>)> done) override;
  void write(const QByteArray& key, BackupReply<void> done) override;
  void remove(std::function<void()> done = {}) override;

 private:
  Keychain& _keychain;
  QString _item;
};

class MemoryBackupKeyStore final : public BackupKeyStore {
  Q_OBJECT
 public:
  using BackupKeyStore::BackupKeyStore;
  void read(std::function<void(std::optional<QByteArray>)> done) override;
  void write(const QByteArray& key, BackupReply<void> done) override;
  void remove(std::function<void()> done = {}) override;
  std::optional<QByteArray> key;
};

// What a vault write achieved; `synced` is what the core is told.
struct VaultWrite {
  bool stored = false;
  bool synced = false;
  bool third = false;
};

// A place outside the app where the own key could outlive a reinstall.
class BackupVault : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  virtual void read(std::function<void(std::optional<QByteArray>)> done) = 0;
  virtual void write(const QByteArray& key, std::function<void(VaultWrite)> done) = 0;
  virtual void clear() = 0;
};

// This desktop has no such vault: it keeps nothing.
class NoVault final : public BackupVault {
  Q_OBJECT
 public:
  using BackupVault::BackupVault;
  void read(std::function<void(std::optional<QByteArray>)> done) override;
  void write(const QByteArray& key, std::function<void(VaultWrite)> done) override;
  void clear() override {}
};

// User id → keys, oldest first, in the order the user ids were first added.
using KeptKeys = std::vector<std::pair<QString, QList<QByteArray>>>;
// The keychain text of a map, and back; none for a text that is not such a map.
QString encodeKeptKeys(const KeptKeys& keys);
std::optional<KeptKeys> decodeKeptKeys(const QString& text);

class KeptBackupKeys : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  virtual void read(std::function<void(KeptKeys)> done) = 0;
  // A failure is logged only.
  virtual void write(const KeptKeys& keys, std::function<void()> done = {}) = 0;
};

// The keychain item "backup_kept_keys" + the profile suffix.
class SecureKeptBackupKeys final : public KeptBackupKeys {
  Q_OBJECT
 public:
  SecureKeptBackupKeys(Keychain& keychain, const QString& suffix, QObject* parent = nullptr);
  void read(std::function<void(KeptKeys)> done) override;
  void write(const KeptKeys& keys, std::function<void()> done = {}) override;

 private:
  Keychain& _keychain;
  QString _item;
};

class MemoryKeptBackupKeys final : public KeptBackupKeys {
  Q_OBJECT
 public:
  using KeptBackupKeys::KeptBackupKeys;
  void read(std::function<void(KeptKeys)> done) override;
  void write(const KeptKeys& keys, std::function<void()> done = {}) override;
  KeptKeys keys;
};

template <class T>
class BackupStoreHolder : public QObject {
 public:
  explicit BackupStoreHolder(std::unique_ptr<T> store) : _store(std::move(store)) {}
  T& store() const { return *_store; }

 private:
  std::unique_ptr<T> _store;
};
class BackupKeyStoreHolder : public BackupStoreHolder<BackupKeyStore> {
  Q_OBJECT
 public:
  using BackupStoreHolder::BackupStoreHolder;
};
class BackupVaultHolder : public BackupStoreHolder<BackupVault> {
  Q_OBJECT
 public:
  using BackupStoreHolder::BackupStoreHolder;
};
class KeptBackupKeysHolder : public BackupStoreHolder<KeptBackupKeys> {
  Q_OBJECT
 public:
  using BackupStoreHolder::BackupStoreHolder;
};

// In memory in an automated run (ORLIND_TEST_MODE set), else in the keychain.
extern const Provider<BackupKeyStoreHolder> backupKeyStoreProvider;
extern const Provider<BackupVaultHolder> backupVaultProvider;
extern const Provider<KeptBackupKeysHolder> keptBackupKeysProvider;

// The key to offer a new phone: the newest kept key of the account the keeper added last
// (the last entry when that one is gone); computed when first read and again whenever the
// account changes.
class KeptKeyToGive : public QObject {
  Q_OBJECT
 public:
  KeptKeyToGive(AccountNotifier& account, KeptBackupKeys& kept,
                std::shared_ptr<SharedPreferences> prefs, QObject* parent = nullptr);
  bool loaded() const { return _loaded; }
  const std::optional<QByteArray>& key() const { return _key; }
  // Runs `done` with the key once it is known.
  void whenLoaded(std::function<void(std::optional<QByteArray>)> done);
  void reload();

 signals:
  void changed();

 private:
  KeptBackupKeys& _kept;
  std::shared_ptr<SharedPreferences> _prefs;
  std::optional<QByteArray> _key;
  bool _loaded = false;
  int _run = 0;
  std::vector<std::function<void(std::optional<QByteArray>)>> _waiting;
};
extern const Provider<KeptKeyToGive> keptKeyToGiveProvider;

// The newest key of `keys` to give, by the rule above.
std::optional<QByteArray> keptKeyToGive(const KeptKeys& keys,
                                        const std::optional<QString>& lastAccount);

// Merges `held` into the kept keys of `userId`: at most the newest 2 a user id and at most
// 4 user ids (the oldest other account goes first). False when nothing changed.
bool mergeHeldKeys(KeptKeys& keys, const QString& userId, const QList<QByteArray>& held);

// Copies the keys the core holds for the account's other devices into the kept keys,
// 20 s after sign-in and every 600 s after that.
class BackupKeeper : public QObject {
  Q_OBJECT
 public:
  BackupKeeper(AccountNotifier& account, BackupEngineHolder& engine, KeptBackupKeys& kept,
               std::shared_ptr<SharedPreferences> prefs, std::shared_ptr<SimulationClock> clock,
               QObject* parent = nullptr);
  ~BackupKeeper() override;
  // One run; `done` hears when it is over (also when it stopped early).
  void keepHeldKeys(std::function<void()> done = {});

 private:
  void restart();
  void stop();
  void schedule(int ms);
  AccountNotifier& _account;
  BackupEngineHolder& _engine;
  KeptBackupKeys& _kept;
  std::shared_ptr<SharedPreferences> _prefs;
  std::shared_ptr<SimulationClock> _clock;
  std::optional<SimulationClock::TimerId> _timer;
};
extern const Provider<BackupKeeper> backupKeeperProvider;

}  // namespace orlind::app
