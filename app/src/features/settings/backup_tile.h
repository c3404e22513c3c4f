#pragma once

// The backup row of the settings hub: the one-line state of the automatic encrypted
// backup, the move of the chats to a new phone and the reset of the backup. The backup
// itself is the core messenger's; without it (the demo) the row takes no space.

#include <QtQml/qqmlregistration.h>

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QString>
#include <expected>
#include <functional>
#include <memory>
#include <optional>

#include "core/state/provider.h"
#include "l10n/l10n_qml.h"

namespace orlind::app {

class MessagingRepositoryHolder;

// What the row shows of the backup: the local time of the last completed backup, none
// before the first.
struct BackupView {
  std::optional<QDateTime> lastBackup;
  bool operator==(const BackupView&) const = default;
};

// "Backup: not yet"; "Backup: today 14:05 · encrypted" for a backup of the same calendar
// day as `now` (local time); otherwise the date ("yMMMd") and the time in `language`.
QString describeBackup(const L10nQml& l10n, const QString& language, const std::optional<BackupView>& view,
                       const QDateTime& now);

// The backup of the signed-in account. Failures carry the core's text.
class BackupEngine {
 public:
  virtual ~BackupEngine() = default;
  virtual void status(std::function<void(std::expected<BackupView, QString>)> done) = 0;
  // Deletes the backup on the service and forgets it here.
  virtual void reset(std::function<void(std::expected<void, QString>)> done) = 0;
};

// The backup's state for the screens: the engine of the current repository (none for the
// demo), the view last read from it, and the reset.
class BackupController : public QObject {
  Q_OBJECT
 public:
  using EngineFactory = std::function<std::unique_ptr<BackupEngine>(QObject* context)>;
  // `engineFor` is asked again whenever the repository changes; it gives none when that
  // repository has no backup.
  BackupController(MessagingRepositoryHolder& repos, EngineFactory engineFor, QObject* parent = nullptr);
  // Over one engine (or none), for a fixed set-up.
  explicit BackupController(std::unique_ptr<BackupEngine> engine, QObject* parent = nullptr);

  bool available() const { return _engine != nullptr; }
  // None until the first answer, and after a failed read.
  const std::optional<BackupView>& view() const { return _view; }
  void reload();
  // Resets, then reads the view again; `done` hears whether the reset went through.
  void reset(std::function<void(bool)> done);

 signals:
  void availableChanged();
  void viewChanged();

 private:
  void useEngine(std::unique_ptr<BackupEngine> engine);
  void setView(std::optional<BackupView> view);
  std::unique_ptr<BackupEngine> _engine;
  std::optional<BackupView> _view;
  int _generation = 0;  // answers of an engine that has gone are dropped
};
extern const Provider<BackupController> backupControllerProvider;

// The engine over the core messenger of a core-backed repository; none for any other.
std::unique_ptr<BackupEngine> coreBackupEngineFor(MessagingRepositoryHolder& repos, QObject* context);

class BackupTileController : public QObject, public QQmlParserStatus {
  Q_OBJECT
  QML_ELEMENT
  Q_INTERFACES(QQmlParserStatus)
  Q_PROPERTY(orlind::app::L10nQml* l10n READ l10n WRITE setL10n NOTIFY l10nChanged)
  // Whether there is a backup to show: the row takes no space without one.
  Q_PROPERTY(bool available READ available NOTIFY availableChanged)
  Q_PROPERTY(QString summary READ summary NOTIFY summaryChanged)
  // Whether this build has the page that gives the chats to a new phone.
  Q_PROPERTY(bool canGive READ canGive CONSTANT)
  Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
 public:
  explicit BackupTileController(QObject* parent = nullptr);
  BackupTileController(ProviderScope& scope, QObject* parent = nullptr);
  void classBegin() override {}
  void componentComplete() override;

  L10nQml* l10n() const { return _l10n; }
  void setL10n(L10nQml* l10n);
  bool available() const { return _backup && _backup->available(); }
  QString summary() const;
  bool canGive() const;
  bool busy() const { return _busy; }
  // The clock the summary compares with; the system's when unset.
  void setClock(std::function<QDateTime()> now) { _now = std::move(now); }

  Q_INVOKABLE void refresh();
  // After the person confirmed: resets the backup; `resetFinished` says how it went.
  Q_INVOKABLE void reset();

 signals:
  void l10nChanged();
  void availableChanged();
  void summaryChanged();
  void busyChanged();
  // "backupResetDone", or "errNetwork" when the reset failed.
  void resetFinished(const QString& textKey);

 private:
  void attach(ProviderScope& scope);
  QPointer<L10nQml> _l10n;
  BackupController* _backup = nullptr;
  std::function<QDateTime()> _now;
  bool _busy = false;
};

}  // namespace orlind::app
