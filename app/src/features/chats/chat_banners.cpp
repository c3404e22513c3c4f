/*
 * Holds the rules for when three banners show. The connection notifier hides its banner on each
 * change of connection or lifecycle, and shows it after a full wait spent disconnected and in the
 * foreground. The other two remember a dismissal in the preferences, one as an end time and one as
 * a key id.
 */
#include "features/chats/chat_banners.h"

#include "core/shared_preferences.h"

// A build setting: the accounts for whom the offline banner is switched on.
#ifndef ORLIND_OFFLINE_BANNER_USERS
#define ORLIND_OFFLINE_BANNER_USERS "u-offline-banner"
#endif

namespace orlind::app {

QStringList connectionBannerAllowList() {
  // Empty entries are skipped but spaces are kept, so "a,,b" gives "a" and "b", while "a, b" gives
  // "a" and " b".
  return QString::fromUtf8(ORLIND_OFFLINE_BANNER_USERS).split(',', Qt::SkipEmptyParts);
}

bool connectionBannerAllowed(const QString& userId) {
  return !userId.isEmpty() && connectionBannerAllowList().contains(userId);
}

ConnectionBannerNotifier::ConnectionBannerNotifier(std::shared_ptr<SimulationClock> clock)
    : _clock(std::move(clock)) {}

ConnectionBannerNotifier::~ConnectionBannerNotifier() { cancel(); }

void ConnectionBannerNotifier::cancel() {
  // An id of 0 stands for no timer.
  if (_timer != 0 && _clock) _clock->cancel(_timer);
  _timer = 0;
}

void ConnectionBannerNotifier::arm() {
  cancel();
  if (_connected || !foreground() || !_clock) return;
  _timer = _clock->schedule(kDelayMs, [this] {
    // The id is cleared first, so a later cancel() does not touch a timer that has already fired.
    _timer = 0;
    if (!_connected && foreground()) _shown = true;
  });
}

void ConnectionBannerNotifier::setConnected(bool connected) {
  // Every change of the connection starts afresh: hidden, then a new wait.
  if (_started && connected == _connected) return;
  // Lets the first report through even when it equals the initial value of _connected.
  _started = true;
  _connected = connected;
  _shown = false;
  arm();
}

void ConnectionBannerNotifier::setLifecycle(Lifecycle state) {
  if (state == _life) return;
  _life = state;
  // Coming back to the foreground also hides the banner, and arm() then starts the whole wait
  // again.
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
  // With nothing stored the end time is 0, which lies in the past, so the banner counts as not
  // hidden.
  const qint64 until = _prefs ? _prefs->getInt(kHiddenUntil).value_or(0) : 0;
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
  // The dismissal holds for one key: after hiding "k1", an orphan with key "k2" shows the banner
  // again.
  return hidden != info->orphanKeyId;
}

void BackupOrphanBannerState::hide(const BackupOrphanInfo& info) {
  if (_prefs && !info.orphanKeyId.isEmpty()) _prefs->setString(kHidden, info.orphanKeyId);
}

}  // namespace orlind::app
