#pragma once

#include <QDateTime>
#include <QLocale>
#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <memory>
#include <optional>

#include "shell/property_watch.h"
#include "shell/simulation_clock.h"
#include "features/onboarding/backup_restore_page.h"

namespace orlind::app {

class SharedPreferences;

// The accounts that see the offline banner; every other account never does.
QStringList connectionBannerAllowList();
bool connectionBannerAllowed(const QString& userId, const QStringList& allowList = connectionBannerAllowList());

// When the offline banner is due: after 8 seconds without a connection while
// the application is in the foreground. Any change of the connection or of the
// life-cycle state hides it again; returning to the foreground starts a new wait.
class ConnectionBannerNotifier {
 public:
  enum class Lifecycle { unknown, resumed, inactive, hidden, paused };
  static constexpr int kDelayMs = 8000;

  explicit ConnectionBannerNotifier(std::shared_ptr<SimulationClock> clock);
  ~ConnectionBannerNotifier();
  ConnectionBannerNotifier(const ConnectionBannerNotifier&) = delete;
  ConnectionBannerNotifier& operator=(const ConnectionBannerNotifier&) = delete;

  void setConnected(bool connected);
  void setLifecycle(Lifecycle state);
  bool shown() const { return _shown; }
  bool waiting() const { return _timer != 0; }

 private:
  bool foreground() const { return _life == Lifecycle::unknown || _life == Lifecycle::resumed; }
  void arm();
  void cancel();

  std::shared_ptr<SimulationClock> _clock;
  SimulationClock::TimerId _timer = 0;
  bool _connected = true;
  bool _started = false;
  Lifecycle _life = Lifecycle::unknown;
  bool _shown = false;
};

// The system update banner's "Later": hidden for 60 days, kept across runs.
// This desktop build has no source of out-of-date systems, so the kind it
// evaluates to is always none.
enum class SystemUpdateKind { none, android, ios };

class SystemUpdateBannerState {
 public:
  static constexpr const char* kHiddenUntil = "system_update_hidden_until_ms";
  static constexpr qint64 kLaterMs = 5'184'000LL * 1000;
  SystemUpdateBannerState(std::shared_ptr<SharedPreferences> prefs, std::shared_ptr<SimulationClock> clock);

  bool hiddenNow() const;
  SystemUpdateKind evaluate() const;
  void later();

 private:
  std::shared_ptr<SharedPreferences> _prefs;
  std::shared_ptr<SimulationClock> _clock;
};

// What the backup-orphan banner needs to know of the account's backup keys.
struct BackupOrphanInfo {
  QString currentKeyId;
  QString orphanKeyId;
  QDateTime keptUntil;  // end of the orphaned snapshot's keeping time
  bool orphanAt(const QDateTime& now) const {
    return !orphanKeyId.isEmpty() && orphanKeyId != currentKeyId && keptUntil.isValid() && keptUntil > now;
  }
};

class BackupOrphanBannerState {
 public:
  static constexpr const char* kHidden = "backup_orphan_hidden";
  explicit BackupOrphanBannerState(std::shared_ptr<SharedPreferences> prefs);

  bool shown(const std::optional<BackupOrphanInfo>& info, const QDateTime& now, bool handoffAvailable = true) const;
  // Hiding, and a successful restore, both keep the orphaned key's identifier,
  // so only a later snapshot under another key shows the banner again.
  void hide(const BackupOrphanInfo& info);

 private:
  std::shared_ptr<SharedPreferences> _prefs;
};

// The whole days a clock `offMs` from the service's is off by, either way, rounded.
int clockOffDays(qint64 offMs);

// A date as the locale writes year, abbreviated month and day ("Mar 5, 2027").
QString bannerDate(const QDateTime& at, const QString& localeName);

class AccountNotifier;
class BackupController;
class BackupKeyInfoNotifier;
class ConnectionNotifier;
class ServiceLinkPort;
template <class Port>
class SessionPort;

// The banners above the chat list: which of them stand and what their buttons do.
// On this desktop build every permission reads as granted and messages are never
// quiet, so the notifications-off and messages-quiet banners stay hidden. The
// backup-orphan banner follows the backup's published key state; its restore takes
// a key another device hands over.
class ChatBannersController : public QObject, public QQmlParserStatus {
  Q_OBJECT
  QML_ELEMENT
  Q_INTERFACES(QQmlParserStatus)
  Q_PROPERTY(bool offlineShown READ offlineShown NOTIFY offlineShownChanged)
  Q_PROPERTY(bool notificationsOff READ notificationsOff NOTIFY notificationsOffChanged)
  Q_PROPERTY(bool messagesQuiet READ messagesQuiet NOTIFY messagesQuietChanged)
  Q_PROPERTY(int systemUpdateKind READ systemUpdateKind NOTIFY systemUpdateKindChanged)
  Q_PROPERTY(bool orphanShown READ orphanShown NOTIFY orphanShownChanged)
  Q_PROPERTY(QDateTime orphanUntil READ orphanUntil NOTIFY orphanUntilChanged)
  Q_PROPERTY(QString orphanDate READ orphanDate NOTIFY orphanDateChanged)
  // Days this computer's clock is off from the service's, past what the messenger corrects;
  // 0 hides the banner.
  Q_PROPERTY(int clockOffDays READ clockOffDays NOTIFY clockOffDaysChanged)
  // The restore sheet's scan (a BackupHandoffScanState of the app's module).
  Q_PROPERTY(QObject* orphanScan READ orphanScanObject CONSTANT)

 public:
  explicit ChatBannersController(QObject* parent = nullptr);
  ~ChatBannersController() override;
  void classBegin() override {}
  void componentComplete() override;
  // The connection and the service's clock, the own account, the timers' clock; the
  // backup's key state and its controller where the app has them.
  struct Ports {
    ConnectionNotifier& connection;
    SessionPort<ServiceLinkPort>& link;
    AccountNotifier& account;
    std::shared_ptr<SimulationClock> clock;
    BackupKeyInfoNotifier* keyInfo = nullptr;
    BackupController* backup = nullptr;
  };
  void attach(Ports ports, std::shared_ptr<SharedPreferences> prefs);

  bool offlineShown() const;
  bool notificationsOff() const { return false; }
  bool messagesQuiet() const { return false; }
  int systemUpdateKind() const { return int(_updateKind); }
  bool orphanShown() const;
  QDateTime orphanUntil() const { return _orphan ? _orphan->keptUntil : QDateTime(); }
  QString orphanDate() const { return _orphan ? bannerDate(_orphan->keptUntil, QLocale().name()) : QString(); }
  int clockOffDays() const { return _clockOffDays; }
  // How often the clock's distance is read again: it is known an hour into a far answer.
  static constexpr int kClockCheckMs = 60'000;

  Q_INVOKABLE void systemUpdateLater();
  Q_INVOKABLE void orphanHide();
  // A fresh scan for the restore sheet.
  Q_INVOKABLE void orphanRestoreStart();
  BackupHandoffScanState* orphanScan() const { return _scan; }
  QObject* orphanScanObject() const { return _scan; }

  // The accounts that see the offline banner (the build setting unless replaced).
  void setAllowList(QStringList users);
  void setBackupOrphan(std::optional<BackupOrphanInfo> info);
  void setLifecycle(Qt::ApplicationState state);

 signals:
  void offlineShownChanged();
  void notificationsOffChanged();
  void messagesQuietChanged();
  void systemUpdateKindChanged();
  void orphanShownChanged();
  void orphanUntilChanged();
  void orphanDateChanged();
  void clockOffDaysChanged();
  // The restore sheet closes: with the chats back, or cancelled.
  void orphanRestoreDone(bool restored);

 private:
  void followConnection();
  void watchWait();
  void evaluate();
  void followKeyInfo();
  void followClock();
  void orphanCode(const QString& code, BackupReply<bool> done);

  std::optional<Ports> _s;
  // Kept apart from the services: the screens may outlive them, and the timers are cancelled
  // on this clock when the controller goes.
  std::shared_ptr<SimulationClock> _timers;
  std::shared_ptr<SharedPreferences> _prefs;
  std::unique_ptr<ConnectionBannerNotifier> _offline;
  std::unique_ptr<SystemUpdateBannerState> _update;
  std::unique_ptr<BackupOrphanBannerState> _orphanState;
  std::optional<BackupOrphanInfo> _orphan;
  SystemUpdateKind _updateKind = SystemUpdateKind::none;
  QStringList _allow = connectionBannerAllowList();
  SimulationClock::TimerId _tick = 0;
  SimulationClock::TimerId _orphanEnd = 0;
  SimulationClock::TimerId _clockTick = 0;
  int _clockOffDays = 0;
  QPointer<BackupKeyInfoNotifier> _keyInfo;
  QPointer<BackupController> _backup;
  BackupHandoffScanState* _scan = nullptr;
  PropertyWatch _watch{this};
};

}  // namespace orlind::app
