#pragma once

// The restore page after an existing account signed in on this computer, and the QR scan
// of a key that another device hands over. The page looks for the backup key, restores
// with it, shows the progress, retries twice on errors and finally clears the restore flag
// so that the router moves on. When no key here opens the account's backup but the server
// holds one made under another key, the person may receive that key from the other device;
// when there is none, the page says what this computer gets without it.

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "shell/simulation_clock.h"
#include "data/backup/backup_controller.h"

namespace orlind::app {

class AccountNotifier;
class PendingFlagNotifier;
class ProviderScope;

// The scan of a hand-off code: "scanning" until a code comes, "waiting" while it is taken,
// "failed" when it was not. One code at a time. Without a camera (this desktop) the code's
// text is pasted instead, as on the link scan.
class BackupHandoffScanState : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString stage READ stage NOTIFY stageChanged)
  Q_PROPERTY(bool noCamera READ noCamera NOTIFY noCameraChanged)
 public:
  // Takes the scanned text; answers whether the code was taken and used.
  using OnCode = std::function<void(const QString&, BackupReply<bool>)>;
  BackupHandoffScanState(OnCode onCode, std::function<void()> onCancel, QObject* parent = nullptr);
  QString stage() const { return _stage; }
  bool noCamera() const { return _noCamera; }

  Q_INVOKABLE void codeScanned(const QString& text);
  Q_INVOKABLE void cameraFailed();
  Q_INVOKABLE void again();
  Q_INVOKABLE void cancel();
  void reset() { setStage(QStringLiteral("scanning")); }

 signals:
  void stageChanged();
  void noCameraChanged();

 private:
  void setStage(const QString& stage);
  bool _noCamera = false;
  OnCode _onCode;
  std::function<void()> _onCancel;
  QString _stage = QStringLiteral("scanning");
};

class BackupRestorePageController : public QObject, public QQmlParserStatus {
  Q_OBJECT
  Q_INTERFACES(QQmlParserStatus)
  // "restoring", "failed", "damaged" (the backup opened but does not read whole: trying
  // again brings nothing, so it is said at once), "choose", "scanning", "none" (the
  // account has no backup this computer can open: the person reads why and goes on).
  Q_PROPERTY(QString stage READ stage NOTIFY stageChanged)
  Q_PROPERTY(double progress READ progress NOTIFY progressChanged)
  Q_PROPERTY(orlind::app::BackupHandoffScanState* scan READ scan CONSTANT)
 public:
  static constexpr int retryDelayMs = 3000;

  explicit BackupRestorePageController(QObject* parent = nullptr);
  BackupRestorePageController(ProviderScope& scope, QObject* parent = nullptr);
  ~BackupRestorePageController() override;
  void classBegin() override {}
  void componentComplete() override;

  QString stage() const { return _stage; }
  double progress() const { return _progress; }
  BackupHandoffScanState* scan() const { return _scan; }

  // Starts (again, from "failed" or "damaged").
  Q_INVOKABLE void run();
  Q_INVOKABLE void skip() { finish(); }
  Q_INVOKABLE void chooseScan();

 signals:
  void stageChanged();
  void progressChanged();

 private:
  struct Parts {
    BackupEngineHolder* restoreEngine = nullptr;
    BackupEngineHolder* engine = nullptr;
    const BackupCodec* codec = nullptr;
    BackupKeyStore* keyStore = nullptr;
    BackupVault* vault = nullptr;
    AccountNotifier* account = nullptr;
    PendingFlagNotifier* restorePending = nullptr;
    PendingFlagNotifier* profileSetupPending = nullptr;
    std::shared_ptr<SimulationClock> clock;
  };
  void attach(ProviderScope& scope);
  void attempt(int number, std::optional<QByteArray> key);
  void attemptFailed(int number, std::optional<QByteArray> key, const BackupRestoreError& error);
  void withoutSuccess(int number, std::optional<QByteArray> key, bool hadKey);
  void restoreWith(const std::shared_ptr<BackupEngine>& engine, const QByteArray& key,
                   std::function<void(std::expected<bool, BackupRestoreError>)> done);
  void take(const QString& code, BackupReply<bool> done);
  void poll(const std::shared_ptr<BackupEngine>& engine);
  void stopPoll();
  void finish();
  void setStage(const QString& stage);

  Parts _parts;
  bool _attached = false;
  int _run = 0;  // a run that is no longer current stops at its next step
  QString _stage = QStringLiteral("restoring");
  double _progress = 0;
  std::optional<SimulationClock::TimerId> _pollTimer;
  std::optional<SimulationClock::TimerId> _retryTimer;
  BackupHandoffScanState* _scan;
};

}  // namespace orlind::app
