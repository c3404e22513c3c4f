#pragma once

// What the safety screens share: the holders they read (the safety
// repository, the blocked list, the router, the account), the one snack bar
// their flows speak through (it outlives the page that started the flow), the
// ways to open their pages, and the block flow with its confirmation.

#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <memory>
#include <optional>

#include "shell/property_watch.h"
#include "shell/record_list.h"
#include "shell/state/provider.h"
#include "data/safety/safety_providers.h"

namespace orlind::app {

class AppRouter;
class AccountNotifier;
class L10n;

class SafetyScreenServices : public QObject {
  Q_OBJECT
  QML_ANONYMOUS
  Q_PROPERTY(QString snackText READ snackText NOTIFY snackShown)
  Q_PROPERTY(QString snackKey READ snackKey NOTIFY snackShown)
 public:
  explicit SafetyScreenServices(ProviderScope& scope, QObject* parent = nullptr);
  ProviderScope& scope;
  SafetyRepositoryHolder& safety;
  BlockedListNotifier& blockedList;
  AppRouter& router;
  AccountNotifier& account;
  SafetyRepository& repository() const { return safety.repository(); }
  static SafetyScreenServices* of(QObject* object);

  // Every watcher of `userId`'s block state and the blocked list read again.
  void recomputeBlocked(const QString& userId);
  // Replaces the snack bar shown; `key` names it for the screens' tests.
  void showSnack(const QString& text, const QString& key = QStringLiteral("safety-snack"));
  Q_INVOKABLE void clearSnack();
  QString snackText() const { return _snackText; }
  QString snackKey() const { return _snackKey; }

  Q_INVOKABLE void openBlockedContacts();
  Q_INVOKABLE void openDeleteAccount();
  // A request by its parts (as QML holds them): chatId, targetUser, kind,
  // messageIds; the reported party's name or "".
  Q_INVOKABLE void openReport(const QVariantMap& request, const QString& name);
  void openReport(const ReportRequest& request, const std::optional<QString>& name);

 signals:
  void snackShown();
  void snackCleared();

 private:
  QString _snackText;
  QString _snackKey;
};

extern const Provider<SafetyScreenServices> safetyScreenServicesProvider;

// The catalogue of `object`'s scope; English outside every scope.
const L10n& safetyL10nOf(const QObject* object);

// A report request to and from the page's arguments.
QVariantMap reportRequestArgs(const ReportRequest& request);
ReportRequest reportRequestFromArgs(const QVariantMap& args);

// The screen side of the block flow.
struct BlockPrompt {
  // Asks whether to block `name`: yes, no, or nothing when dismissed.
  std::function<void(const QString& name, std::function<void(std::optional<bool>)>)> ask;
  // Whether the screen that asked is still shown.
  std::function<bool()> shown;
  std::function<const L10n&()> l10n;
};

// Blocking asks first, unblocking never. A confirmed change goes to the
// repository; on success every watcher of the user and the list read again
// and the snack bar says so; a refused or failed change says why. `done`
// answers whether the change was made. A failure that is no safety error is
// not turned into a snack bar: it leaves this call to the caller.
void confirmSetBlocked(BlockPrompt prompt, SafetyScreenServices& services, const QString& userId,
                       const QString& name, bool blocked, std::function<void(bool)> done = {});

// The block flow for QML: `run` asks through `askBlock` (answered by
// `answer`), then changes the block state; `finished` tells the outcome.
class SafetyBlocker : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
 public:
  explicit SafetyBlocker(QObject* parent = nullptr);
  ~SafetyBlocker() override;
  bool busy() const { return _busy; }
  Q_INVOKABLE void run(const QString& userId, const QString& name, bool blocked);
  // true, false, or undefined for a dismissed dialog.
  Q_INVOKABLE void answer(const QVariant& yes);

 signals:
  void askBlock(const QString& name);
  void finished(bool changed);
  void busyChanged();

 private:
  std::function<void(std::optional<bool>)> _pending;
  bool _busy = false;
};

// One user's block state for QML.
class BlockedWatchItem : public QObject {
  Q_OBJECT
  QML_NAMED_ELEMENT(BlockedWatch)
  Q_PROPERTY(QString userId READ userId WRITE setUserId NOTIFY userIdChanged)
  Q_PROPERTY(bool blocked READ blocked NOTIFY blockedChanged)
 public:
  explicit BlockedWatchItem(QObject* parent = nullptr);
  ~BlockedWatchItem() override;
  QString userId() const { return _userId; }
  void setUserId(const QString& id);
  bool blocked() const;

 signals:
  void userIdChanged();
  void blockedChanged();

 private:
  QString _userId;
  std::unique_ptr<IsBlockedWatch> _watch;
};

// A blocked contact as the page lists it.
struct BlockedLine {
  QString userId;
  QString name;
};

// The blocked contacts page.
class BlockedContactsController : public QObject, public QQmlParserStatus {
  Q_OBJECT
  QML_ELEMENT
  Q_INTERFACES(QQmlParserStatus)
  // "loading", "failed", "empty" or "loaded".
  Q_PROPERTY(QString state READ state NOTIFY stateChanged)
  Q_PROPERTY(QString errorText READ errorText NOTIFY errorTextChanged)
  // The contacts in the list's order: roles userId, name.
  Q_PROPERTY(orlind::app::RecordListModel* rows READ rows CONSTANT)
 public:
  explicit BlockedContactsController(QObject* parent = nullptr);
  void classBegin() override {}
  void componentComplete() override;
  QString state() const;
  QString errorText() const;
  RecordList<BlockedLine>* rows() { return &_rows; }

 signals:
  void stateChanged();
  void errorTextChanged();

 private:
  void update();
  QPointer<SafetyScreenServices> _s;
  RecordList<BlockedLine> _rows{{{"userId", &BlockedLine::userId}, {"name", &BlockedLine::name}},
                                this};
  PropertyWatch _watch{this};
};

}  // namespace orlind::app
