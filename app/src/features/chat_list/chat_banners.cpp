/*
 * Works out which banners the chat list shows, for a lost connection, a system update, an expiring
 * backup snapshot and a computer clock that is off. ChatBannersController follows the connection,
 * key info and application state, feeds small state objects that hold the rules, and calls
 * _watch.signalChanges() so that the results are read again. attach makes those objects, and the
 * follow methods return early until it has run. Delays run on the shared SimulationClock; a
 * callback clears its timer id first, and destructors cancel what is pending.
 */
#include "features/chat_list/chat_banners.h"

#include <QGuiApplication>
#include <QPointer>
#include <algorithm>
#include <limits>
#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "shell/preferences_provider.h"
#include "shell/shared_preferences.h"
#include "shell/state/provider.h"
#include "data/backup/backup_controller.h"
#include "data/account/account_notifier.h"
#include "data/messaging/chat_state.h"
#include "features/chat_list/chat_list_wiring.h"

// A build setting: the accounts for whom the offline banner is switched on.
#ifndef ORLIND_OFFLINE_BANNER_USERS
#define ORLIND_OFFLINE_BANNER_USERS "u-offline-banner"
#endif

namespace orlind::app {

// Names are not trimmed: "a, b" gives "a" and " b".
QStringList connectionBannerAllowList() {
  return QString::fromUtf8(ORLIND_OFFLINE_BANNER_USERS).split(',', Qt::SkipEmptyParts);
}

bool connectionBannerAllowed(const QString& userId, const QStringList& allowList) {
  return !userId.isEmpty() && allowList.contains(userId);
}

int clockOffDays(qint64 offMs) {
  constexpr qint64 kDayMs = 86'400'000;
  // The distance either way, with no overflow at the most negative value.
  const quint64 off = offMs < 0 ? 0 - quint64(offMs) : quint64(offMs);
  // Rounds to the nearest day: 36 hours off gives (129'600'000 + 43'200'000) / 86'400'000 = 2, and
  // anything under 12 hours gives 0.
  const quint64 days = (off + kDayMs / 2) / kDayMs;
  // The largest distance is over 100 billion days, more than an int holds.
  return int(std::min<quint64>(days, quint64(std::numeric_limits<int>::max())));
}

QString bannerDate(const QDateTime& at, const QString& localeName) {
  if (!at.isValid()) return QString();
  const icu::Locale locale(localeName.toUtf8().constData());
  // ICU calls do nothing when handed a failed status, so it has to start at zero.
  UErrorCode status = U_ZERO_ERROR;
  // The skeleton names only the fields; ICU picks their order and punctuation for the locale. The
  // caller owns the returned format, hence the unique_ptr.
  std::unique_ptr<icu::DateFormat> fmt(
      icu::DateFormat::createInstanceForSkeleton(icu::UnicodeString::fromUTF8("yMMMd"), locale, status));
  if (!fmt || U_FAILURE(status)) return QLocale(localeName).toString(at.date(), QLocale::ShortFormat);
  icu::UnicodeString out;
  fmt->format(UDate(at.toMSecsSinceEpoch()), out);
  std::string utf8;
  out.toUTF8String(utf8);
  return QString::fromStdString(utf8);
}

ConnectionBannerNotifier::ConnectionBannerNotifier(std::shared_ptr<SimulationClock> clock)
    : _clock(std::move(clock)) {}

ConnectionBannerNotifier::~ConnectionBannerNotifier() { cancel(); }

void ConnectionBannerNotifier::cancel() {
  if (_timer != 0 && _clock) _clock->cancel(_timer);
  _timer = 0;
}

// Starts the whole wait again, and only for a lost connection in the foreground; otherwise just
// the old timer goes.
void ConnectionBannerNotifier::arm() {
  cancel();
  if (_connected || !foreground() || !_clock) return;
  _timer = _clock->schedule(kDelayMs, [this] {
    _timer = 0;
    if (!_connected && foreground()) _shown = true;
  });
}

void ConnectionBannerNotifier::setConnected(bool connected) {
  // Every change of the connection starts afresh: hidden, then a new wait.
  if (_started && connected == _connected) return;
  // Lets the first report through even when it equals the initial _connected.
  _started = true;
  _connected = connected;
  _shown = false;
  arm();
}

void ConnectionBannerNotifier::setLifecycle(Lifecycle state) {
  if (state == _life) return;
  _life = state;
  // Leaving or returning hides the banner, so time in the background never counts towards the
  // wait.
  _shown = false;
  if (state == Lifecycle::resumed) {
    arm();
  } else {
    cancel();
  }
}

SystemUpdateBannerState::SystemUpdateBannerState(std::shared_ptr<SharedPreferences> prefs,
                                                 std::shared_ptr<SimulationClock> clock)
    : _prefs(std::move(prefs)), _clock(std::move(clock)) {}

bool SystemUpdateBannerState::hiddenNow() const {
  const qint64 until = _prefs ? _prefs->getInt(kHiddenUntil).value_or(0) : 0;
  // With nothing stored, until is 0 and the banner is not held back; at the stored moment itself
  // the hiding has ended.
  return _clock && _clock->now().toMSecsSinceEpoch() < until;
}

SystemUpdateKind SystemUpdateBannerState::evaluate() const {
  // Out-of-date systems are only known on phone builds.
  return SystemUpdateKind::none;
}

void SystemUpdateBannerState::later() {
  if (_prefs && _clock) _prefs->setInt(kHiddenUntil, _clock->now().toMSecsSinceEpoch() + kLaterMs);
}

BackupOrphanBannerState::BackupOrphanBannerState(std::shared_ptr<SharedPreferences> prefs)
    : _prefs(std::move(prefs)) {}

bool BackupOrphanBannerState::shown(const std::optional<BackupOrphanInfo>& info, const QDateTime& now,
                                    bool handoffAvailable) const {
  if (!handoffAvailable || !info || !info->orphanAt(now)) return false;
  const QString hidden = _prefs ? _prefs->getString(kHidden).value_or(QString()) : QString();
  // Hiding is remembered by key id, so a later snapshot under another key shows again.
  return hidden != info->orphanKeyId;
}

void BackupOrphanBannerState::hide(const BackupOrphanInfo& info) {
  if (_prefs && !info.orphanKeyId.isEmpty()) _prefs->setString(kHidden, info.orphanKeyId);
}

// ---- ChatBannersController ---------------------------------------------------

namespace {
ConnectionBannerNotifier::Lifecycle lifecycleOf(Qt::ApplicationState state) {
  using L = ConnectionBannerNotifier::Lifecycle;
  switch (state) {
    case Qt::ApplicationActive: return L::resumed;
    case Qt::ApplicationInactive: return L::inactive;
    case Qt::ApplicationHidden: return L::hidden;
    case Qt::ApplicationSuspended: return L::paused;
  }
  return L::unknown;
}
}  // namespace

ChatBannersController::ChatBannersController(QObject* parent)
    : QObject(parent),
      _scan(new BackupHandoffScanState(
          [this](const QString& code, BackupReply<bool> done) { orphanCode(code, std::move(done)); },
          [this] { emit orphanRestoreDone(false); }, this)) {
  _watch.look();
}

// Timer callbacks capture this, so none may stay scheduled. _timers is null when attach never ran.
ChatBannersController::~ChatBannersController() {
  if (!_timers) return;
  if (_tick != 0) _timers->cancel(_tick);
  if (_orphanEnd != 0) _timers->cancel(_orphanEnd);
  if (_clockTick != 0) _timers->cancel(_clockTick);
}

void ChatBannersController::componentComplete() {
  if (auto ports = wiredPorts(this, chatBannersPorts)) attach(*ports, itemPreferences(this));
}

void ChatBannersController::attach(Ports ports, std::shared_ptr<SharedPreferences> prefs) {
  _s.emplace(ports);
  Ports& s = *_s;
  _timers = s.clock;
  _prefs = std::move(prefs);
  _offline = std::make_unique<ConnectionBannerNotifier>(s.clock);
  _update = std::make_unique<SystemUpdateBannerState>(_prefs, s.clock);
  _orphanState = std::make_unique<BackupOrphanBannerState>(_prefs);
  connect(&s.connection, &ConnectionNotifier::changed, this,
          &ChatBannersController::followConnection);
  connect(&s.account, &AccountNotifier::accountChanged, this, [this] { _watch.signalChanges(); });
  if (qGuiApp) {
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, &ChatBannersController::setLifecycle);
  }
  if (s.keyInfo) {
    _keyInfo = s.keyInfo;
    _backup = s.backup;
    connect(_keyInfo, &BackupKeyInfoNotifier::changed, this, &ChatBannersController::followKeyInfo);
    followKeyInfo();
  }
  // The signals connected above report only later changes, so the present state is read once here,
  // after the objects it goes to exist.
  followConnection();
  evaluate();
}

void ChatBannersController::followClock() {
  if (!_s) return;
  // followConnection calls this too; without the cancel each call would add another chain of
  // checks beside the running one.
  if (_clockTick != 0) _s->clock->cancel(_clockTick);
  _clockOffDays = orlind::app::clockOffDays(_s->link->machineClockOffMs());
  _watch.signalChanges();
  _clockTick = _s->clock->schedule(kClockCheckMs, [this] {
    _clockTick = 0;
    followClock();
  });
}

void ChatBannersController::followKeyInfo() {
  if (!_keyInfo) return;
  const std::optional<BackupKeyInfo>& info = _keyInfo->value();
  if (!info) return setBackupOrphan(std::nullopt);
  // With no end time the date is invalid, and setBackupOrphan then sets no timer.
  setBackupOrphan(BackupOrphanInfo{info->keyId, info->orphanKeyId,
                                   info->orphanUntil.value_or(QDateTime())});
}

void ChatBannersController::followConnection() {
  if (!_offline) return;
  // A hello that says how far this computer's clock is comes with a connection.
  followClock();
  // Must precede watchWait, which asks the notifier whether a wait is running.
  _offline->setConnected(_s->connection.connected());
  watchWait();
  _watch.signalChanges();
}

// Runs after each change to the notifier, so an old wake-up is dropped even when no new wait
// follows.
void ChatBannersController::watchWait() {
  // The banner turns on when the notifier's wait ends: tell QML just after it.
  if (_tick != 0) _s->clock->cancel(_tick);
  _tick = 0;
  if (_offline->waiting()) {
    _tick = _s->clock->schedule(ConnectionBannerNotifier::kDelayMs, [this] {
      _tick = 0;
      _watch.signalChanges();
    });
  }
}

void ChatBannersController::setLifecycle(Qt::ApplicationState state) {
  if (!_offline) return;
  _offline->setLifecycle(lifecycleOf(state));
  watchWait();
  // States are asked again whenever the application comes back to the foreground.
  if (state == Qt::ApplicationActive) evaluate();
  _watch.signalChanges();
}

bool ChatBannersController::offlineShown() const {
  return _offline && _offline->shown() && connectionBannerAllowed(_s->account.userId(), _allow);
}

bool ChatBannersController::orphanShown() const {
  // _orphanState is made after _s, so testing it covers the use of _s as well.
  return _orphanState && _orphanState->shown(_orphan, _s->clock->now(), backupHandoffAvailable);
}

void ChatBannersController::evaluate() {
  _updateKind = (!_update || _update->hiddenNow()) ? SystemUpdateKind::none : _update->evaluate();
  _watch.signalChanges();
}

void ChatBannersController::systemUpdateLater() {
  if (!_update) return;
  _update->later();
  // Reads the time just stored, which turns the banner off at once.
  evaluate();
}

void ChatBannersController::orphanHide() {
  if (!_orphanState || !_orphan) return;
  _orphanState->hide(*_orphan);
  _watch.signalChanges();
}

void ChatBannersController::setAllowList(QStringList users) {
  _allow = std::move(users);
  _watch.signalChanges();
}

void ChatBannersController::orphanRestoreStart() { _scan->reset(); }

void ChatBannersController::orphanCode(const QString& code, BackupReply<bool> done) {
  // Without a backup controller the code is refused at once, so done still gets its answer.
  if (!_backup) return done(false);
  // The snapshot the banner stood for: the restore publishes a new key state.
  const std::optional<BackupOrphanInfo> orphan = _orphan;
  _backup->restoreOrphan(code, [this, guard = QPointer(this), orphan, done](BackupResult<bool> r) {
    // done comes before the guard, so the caller is answered even when this controller is gone. A
    // reply can succeed and still hold false, which ends here without orphanRestoreDone.
    done(r);
    if (!guard || !r || !*r) return;
    // Hides the snapshot held when the code was entered, as _orphan may have changed by now.
    if (orphan && _orphanState) _orphanState->hide(*orphan);
    _watch.signalChanges();
    emit orphanRestoreDone(true);
  });
}

void ChatBannersController::setBackupOrphan(std::optional<BackupOrphanInfo> info) {
  _orphan = std::move(info);
  // The banner goes by itself once the snapshot's keeping time ends.
  if (_s && _orphanEnd != 0) _s->clock->cancel(_orphanEnd);
  _orphanEnd = 0;
  if (_s && _orphan && _orphan->keptUntil.isValid()) {
    const qint64 left = _s->clock->now().msecsTo(_orphan->keptUntil);
    // A time already past needs no timer; orphanShown looks at the clock itself.
    if (left > 0) {
      // An int holds about 24.8 days of milliseconds. For a snapshot kept 30 days, the timer fires
      // after 24.8, finds keptUntil still ahead and calls setBackupOrphan again for the remaining
      // 5.2.
      _orphanEnd = _s->clock->schedule(int(std::min<qint64>(left, std::numeric_limits<int>::max())), [this] {
        _orphanEnd = 0;
        if (_orphan && _orphan->keptUntil > _s->clock->now()) return setBackupOrphan(_orphan);
        _watch.signalChanges();
      });
    }
  }
  _watch.signalChanges();
}

}  // namespace orlind::app
