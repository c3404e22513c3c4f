#pragma once

// The backup row of the settings hub: the one-line state of the automatic encrypted
// backup, the move of the chats to a new phone and the reset of the backup. The backup
// itself is the backup controller's; without an engine (the demo) the row takes no space.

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

#include "shell/state/provider.h"
#include "data/backup/backup_controller.h"
#include "l10n/l10n_qml.h"

namespace orlind::app {

class AppRouter;

// "Backup: not yet"; "Backup: today 14:05 · encrypted" for a backup of the same calendar
// day as `now` (local time); otherwise the date ("yMMMd") and the time in `language`.
QString describeBackup(const L10nQml& l10n, const QString& language, const std::optional<BackupView>& view,
                       const QDateTime& now);

// Why the last pass kept the backup on the server instead of replacing it, as the core
// said ("kept_shrunk", "kept_not_restored", "kept_waiting_holder"); empty otherwise.
QString describeHeldBackup(const L10nQml& l10n, const std::optional<BackupView>& view);

class BackupTileController : public QObject, public QQmlParserStatus {
  Q_OBJECT
  QML_ELEMENT
  Q_INTERFACES(QQmlParserStatus)
  Q_PROPERTY(orlind::app::L10nQml* l10n READ l10n WRITE setL10n NOTIFY l10nChanged)
  // Whether there is a backup to show: the row takes no space without one.
  Q_PROPERTY(bool available READ available NOTIFY availableChanged)
  Q_PROPERTY(QString summary READ summary NOTIFY summaryChanged)
  // Why the backup was held back; empty while it is not.
  Q_PROPERTY(QString heldBack READ heldBack NOTIFY summaryChanged)
  // Whether this build has the page that gives the chats to a new phone.
  Q_PROPERTY(bool canGive READ canGive NOTIFY availableChanged)
  Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
  // A backup pass runs now.
  Q_PROPERTY(bool running READ running NOTIFY runningChanged)
 public:
  explicit BackupTileController(QObject* parent = nullptr);
  BackupTileController(ProviderScope& scope, QObject* parent = nullptr);
  void classBegin() override {}
  void componentComplete() override;

  L10nQml* l10n() const { return _l10n; }
  void setL10n(L10nQml* l10n);
  bool available() const { return _backup && _backup->available(); }
  QString summary() const;
  QString heldBack() const;
  bool canGive() const;
  bool busy() const { return _busy; }
  bool running() const { return _backup && _backup->busy(); }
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
  void runningChanged();
  // "backupResetDone", or "errNetwork" when the reset failed.
  void resetFinished(const QString& textKey);

 private:
  void attach(ProviderScope& scope);
  QPointer<L10nQml> _l10n;
  BackupController* _backup = nullptr;
  AppRouter* _router = nullptr;
  std::function<QDateTime()> _now;
  bool _busy = false;
};

}  // namespace orlind::app
