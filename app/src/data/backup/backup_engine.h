#pragma once

// The app's side of the core's encrypted server backup: three small interfaces over the
// bridge (the engine of one messenger, the key codec that needs none, and the giver that
// starts a key hand-off), the values they answer with, and the holders that choose them.
// Keys cross this layer as the core's opaque root-key bytes and are never looked into.
// Every reply comes later on the UI thread; every core error reaches the caller as text.

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <expected>
#include <functional>
#include <memory>
#include <optional>

#include "shell/state/provider.h"
#include "orlind_bridge_gen/records/backup_restore_outcome.h"

namespace orlind::app {

template <class T>
using BackupResult = std::expected<T, QString>;
template <class T>
using BackupReply = std::function<void(BackupResult<T>)>;

// The backup's state as the core reports it. Equal views cause no rebuild.
struct BackupView {
  std::optional<QDateTime> lastUploadAt{};  // none before the first upload
  qint64 generation = 0;
  qint64 sizeBytes = 0;
  bool dirty = false;              // changed since the last backup
  std::optional<QString> error{};  // the last failure's kind; "kept_..." kept the old snapshot
  bool uploadable = false;         // a backup may be made now
  bool due = false;                // an automatic backup is due
  bool operator==(const BackupView&) const = default;
};

// Who keeps the account's backup key, as the core knows it. Key ids are lower-case hex.
struct BackupKeyInfo {
  QString keyId{};
  int holders = 0;
  bool snapshotOnKey = false;  // the newest snapshot was made with the current key
  bool keyKept = false;        // the key is held outside this device
  bool escrowDeleted = false;
  QString orphanKeyId{};
  std::optional<QDateTime> orphanUntil{};
  QString serverKeyId{};
  bool operator==(const BackupKeyInfo&) const = default;

  // The server holds a snapshot under a key other than the current one.
  bool otherSnapshot() const;
  // An orphaned snapshot under another key is kept past `t`.
  bool orphanAt(const QDateTime& t) const;
};

// What a restore brought back, as the core answers it.
using BackupRestoreResult = bridge::BackupRestoreOutcome;

// Why a restore failed. A damaged archive is told apart: trying it again cannot mend it.
struct BackupRestoreError {
  enum class Kind { failed, damaged };
  Kind kind = Kind::failed;
  QString message;
  bool operator==(const BackupRestoreError&) const = default;
};
using BackupRestoreReply = std::function<void(std::expected<BackupRestoreResult, BackupRestoreError>)>;

// One messenger's backup. Operations wait for the messenger's opening first; a failed
// opening fails every one of them.
class BackupEngine {
 public:
  virtual ~BackupEngine() = default;
  virtual void status(BackupReply<BackupView> done) = 0;
  virtual void upload(const QByteArray& key, BackupReply<BackupView> done) = 0;
  virtual void restore(const QByteArray& key, BackupRestoreReply done) = 0;
  // 0 to 1; 0 until the messenger has opened.
  virtual BackupResult<double> restoreProgress() const = 0;
  virtual void keyState(bool remote, BackupReply<BackupKeyInfo> done) = 0;
  virtual void escrowedKey(BackupReply<std::optional<QByteArray>> done) = 0;
  virtual void escrowKeyId(BackupReply<std::optional<QString>> done) = 0;
  virtual void escrowDelete(BackupReply<void> done) = 0;
  virtual void shareKey(const QByteArray& key, BackupReply<void> done) = 0;
  // The keys this device holds for the account's other devices.
  virtual void heldKeys(BackupReply<QList<QByteArray>> done) = 0;
  virtual void importCheck(BackupReply<bool> done) = 0;
  virtual void rotate(const QByteArray& key, BackupReply<QByteArray> done) = 0;
  virtual void reset(BackupReply<void> done) = 0;
  // Only the first flag reaches the core; this app always passes false as the second.
  virtual void setVaultFlags(bool synced, bool second, BackupReply<void> done) = 0;
  virtual void lateRestore(const QByteArray& key, BackupReply<BackupRestoreResult> done) = 0;
  virtual void handoffTake(const QString& code, BackupReply<std::optional<QByteArray>> done) = 0;
};

// The key functions that need no messenger.
class BackupCodec {
 public:
  virtual ~BackupCodec() = default;
  // Whether `key` is a backup key of `userId`; an error when the core cannot tell.
  virtual BackupResult<bool> keyMatches(const QByteArray& key, const QString& userId) const = 0;
  virtual BackupResult<QByteArray> newKey(const QString& userId) const = 0;
};

// A running hand-off of a key to another device: the text its QR code stands for, one
// wait step (true once the other device took the key), and the end of it.
class BackupGiveSession {
 public:
  virtual ~BackupGiveSession() = default;
  virtual QString qrText() const = 0;
  virtual void step(BackupReply<bool> done) = 0;
  virtual void cancel() = 0;
};

enum class BackupGiveSource { kept, own };

class BackupGiver {
 public:
  virtual ~BackupGiver() = default;
  // `own`: through the signed-in account's messenger when there is one; otherwise (a kept
  // key, or no messenger) straight with the service address.
  virtual void start(const QByteArray& key, bool own,
                     BackupReply<std::shared_ptr<BackupGiveSession>> done) = 0;
};

// A holder of one engine or none; rebuilt with the messaging repository.
class BackupEngineHolder : public QObject {
  Q_OBJECT
 public:
  using Factory = std::function<std::shared_ptr<BackupEngine>()>;
  explicit BackupEngineHolder(Factory factory, QObject* parent = nullptr);
  BackupEngine* engine() const { return _engine.get(); }
  std::shared_ptr<BackupEngine> shared() const { return _engine; }
  void rebuild();

 signals:
  void engineChanged();

 private:
  Factory _factory;
  std::shared_ptr<BackupEngine> _engine;
};

class BackupCodecHolder : public QObject {
  Q_OBJECT
 public:
  explicit BackupCodecHolder(std::unique_ptr<BackupCodec> codec, QObject* parent = nullptr)
      : QObject(parent), _codec(std::move(codec)) {}
  const BackupCodec& codec() const { return *_codec; }

 private:
  std::unique_ptr<BackupCodec> _codec;
};

class BackupGiverHolder : public QObject {
  Q_OBJECT
 public:
  using Factory = std::function<std::unique_ptr<BackupGiver>()>;
  explicit BackupGiverHolder(Factory factory, QObject* parent = nullptr);
  BackupGiver& giver() const { return *_giver; }
  void rebuild() { _giver = _factory(); }

 private:
  Factory _factory;
  std::unique_ptr<BackupGiver> _giver;
};

// The engine of this device's own backups: none on this desktop.
extern const Provider<BackupEngineHolder> backupEngineProvider;
// The engine the restore page and the key keeper use; none in the demo.
extern const Provider<BackupEngineHolder> backupRestoreEngineProvider;
extern const Provider<BackupCodecHolder> backupCodecProvider;
extern const Provider<BackupGiverHolder> backupGiverProvider;

// The core's engine over the messaging repository (none in the demo), rebuilt with it: the
// restore engine here, and the backup engine of a device that makes backups.
std::unique_ptr<BackupEngineHolder> coreBackupEngine(ProviderScope& scope);

// Lower-case hex, two digits a byte.
QString backupHex(const QByteArray& bytes);

}  // namespace orlind::app
