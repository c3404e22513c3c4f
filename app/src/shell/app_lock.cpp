/*
 * Keeps the app's passcode lock: whether it is on, whether it is closed now, how many tries failed
 * and when the next is allowed. The keychain holds the passcode's hash, while the preferences hold
 * the settings and the failed tries, so both survive a restart. Keychain and hashing work answers
 * through callbacks that check a guarded pointer before touching the controller, and state changes
 * go out through `publish`. Leaving the app starts a timer from the moment of leaving, and coming
 * back measures the same span again.
 */
#include "shell/app_lock.h"

#include <QGuiApplication>
#include <QPointer>
#include <QWindow>
#include <algorithm>

#include "shell/app_away.h"
#include "shell/preferences_provider.h"
#include "shell/profile.h"
#include "shell/shared_preferences.h"

namespace orlind::app {

namespace {
constexpr auto kEnabled = "app_lock_enabled";
constexpr auto kBiometrics = "app_lock_biometrics";
constexpr auto kAutoS = "app_lock_auto_s";
constexpr auto kFailed = "app_lock_failed";
constexpr auto kRetryAt = "app_lock_retry_at_ms";
constexpr auto kLength = "app_lock_length";

// A caller's wall clock under the system's timers.
class CallerClock final : public SystemSimulationClock {
 public:
  explicit CallerClock(AppLockController::Clock now) : _now(std::move(now)) {}
  QDateTime now() const override { return _now(); }

 private:
  AppLockController::Clock _now;
};
}  // namespace

int autoLockSeconds(AutoLock a) {
  switch (a) {
    case AutoLock::immediately:
      return 0;
    case AutoLock::minute:
      return 60;
    case AutoLock::fiveMinutes:
      return 300;
    case AutoLock::hour:
      return 3600;
  }
  return 60;
}

AutoLock autoLockFromSeconds(std::optional<qint64> seconds) {
  if (seconds) {
    for (AutoLock a :
         {AutoLock::immediately, AutoLock::minute, AutoLock::fiveMinutes, AutoLock::hour}) {
      // Only an exact match counts: a stored 300 gives five minutes, while 45 matches nothing and
      // falls back to one minute.
      if (autoLockSeconds(a) == *seconds) return a;
    }
  }
  return AutoLock::minute;
}

qint64 backoffSeconds(int n) {
  // The first four wrong tries cost no wait. The fifth gives 30 seconds, the sixth 60, the ninth
  // 480, and the tenth would give 960 but is held at 900.
  if (n < 5) return 0;
  // Bounds the shift, so a very large count cannot push the number out of range before the upper
  // limit applies.
  const int exp = std::min(n - 5, 10);
  return std::min<qint64>(30LL << exp, 900);
}

// ---- PasscodeStore

PasscodeStore::PasscodeStore(Keychain& keychain, QString key)
    : _keychain(keychain), _key(std::move(key)) {}

QString PasscodeStore::defaultKey() {
  // Built once, so the key stays the same for the life of the process.
  static const QString key = QStringLiteral("app_lock_passcode") + profileSuffix();
  return key;
}

void PasscodeStore::read(QObject* context, Read done) {
  _keychain.read(_key, context, [done](const KeychainResult& r) {
    if (!r.ok)
      return done(false, std::nullopt, r.error,
                  r.fault == KeychainFault::none ? KeychainFault::other : r.fault);
    // An empty value in a working keychain means no passcode is stored, which is not a failure to
    // read.
    done(true, r.value.isEmpty() ? std::nullopt : std::optional<QString>(r.value), {},
         KeychainFault::none);
  });
}

void PasscodeStore::write(const QString& hash, QObject* context, Done done) {
  _keychain.write(_key, hash, context,
                  [done](const KeychainResult& r) { done(r.ok ? QString() : r.error); });
}

void PasscodeStore::remove(QObject* context, Done done) {
  _keychain.remove(_key, context,
                   [done](const KeychainResult& r) { done(r.ok ? QString() : r.error); });
}

// ---- AppLockController

AppLockController::AppLockController(std::shared_ptr<SharedPreferences> prefs, PasscodeStore store,
                                     std::shared_ptr<const PasscodeHasher> hasher,
                                     std::shared_ptr<BiometricUnlock> biometric, Clock clock,
                                     QObject* parent)
    : AppLockController(
          std::move(prefs), std::move(store), std::move(hasher), std::move(biometric),
          clock ? std::make_shared<CallerClock>(std::move(clock)) : systemSimulationClock(),
          parent) {}

AppLockController::AppLockController(std::shared_ptr<SharedPreferences> prefs, PasscodeStore store,
                                     std::shared_ptr<const PasscodeHasher> hasher,
                                     std::shared_ptr<BiometricUnlock> biometric,
                                     std::shared_ptr<SimulationClock> clock, QObject* parent)
    : QObject(parent),
      _prefs(std::move(prefs)),
      _store(std::move(store)),
      _hasher(std::move(hasher)),
      _biometric(std::move(biometric)),
      _clock(clock ? std::move(clock) : systemSimulationClock()) {
  _state.enabled = _prefs->getBool(kEnabled).value_or(false);
  // An enabled lock starts closed, so restarting the app does not open it.
  _state.locked = _state.enabled;
  _state.biometrics = _state.enabled && _prefs->getBool(kBiometrics).value_or(false);
  _state.autoLock = autoLockFromSeconds(_prefs->getInt(kAutoS));
  // Clamped because the number comes from the preferences: a negative count would delay the
  // backoff, and one near the integer limit could overflow when the next try adds one.
  _state.failedTries = int(std::clamp<qint64>(_prefs->getInt(kFailed).value_or(0), 0, 1 << 20));
  // The end of the wait is a point in time, not a remainder, so time spent with the app closed
  // counts and a restart does not shorten it.
  if (auto ms = _prefs->getInt(kRetryAt)) _state.retryAt = QDateTime::fromMSecsSinceEpoch(*ms);
  // Without a stored length six is assumed; a stored 2 becomes 4 and a stored 9 becomes 6.
  _state.passcodeLength = int(std::clamp<qint64>(_prefs->getInt(kLength).value_or(6), 4, 6));
  _watch.look();
}

AppLockController::~AppLockController() {
  // The timer's callback holds a bare `this`, so it must not outlive the controller.
  cancelAwayTimer();
}

void AppLockController::publish(AppLockState next) {
  // Equal states raise no signal, so callers may publish without comparing first.
  if (next == _state) return;
  _state = std::move(next);
  _watch.signalChanges();
  emit changed();
}

qint64 AppLockController::waitLeftMs() const {
  if (!_state.retryAt) return 0;
  return std::max<qint64>(0, now().msecsTo(*_state.retryAt));
}

void AppLockController::clearTries() {
  // Removed even when the state already shows no tries, so no stale entry is left for the next
  // start.
  _prefs->remove(kFailed);
  _prefs->remove(kRetryAt);
  if (_state.failedTries != 0 || _state.retryAt) {
    AppLockState s = _state;
    s.failedTries = 0;
    s.retryAt.reset();
    publish(s);
  }
}

void AppLockController::check(const QString& passcode, std::function<void(UnlockResult)> done) {
  // During a wait the keychain is not asked and the try is not counted, so repeated attempts do
  // not lengthen it.
  if (waitLeftMs() > 0) return done(UnlockResult::wait);
  QPointer<AppLockController> self(this);
  // Shared by the two cases that count as a wrong try: no stored passcode, and one that does not
  // match. The count is saved and published before `done` runs, so the caller already sees the new
  // wait.
  auto wrong = [self, done] {
    if (!self) return;
    const int n = self->_state.failedTries + 1;
    const qint64 wait = backoffSeconds(n);
    std::optional<QDateTime> retryAt;
    // At the fourth wrong try the wait is 0 and the stored time is removed; at the fifth it is set
    // to 30 seconds from now.
    if (wait > 0) retryAt = self->now().addSecs(wait);
    self->_prefs->setInt(kFailed, n);
    if (retryAt)
      self->_prefs->setInt(kRetryAt, retryAt->toMSecsSinceEpoch());
    else
      self->_prefs->remove(kRetryAt);
    AppLockState s = self->_state;
    s.failedTries = n;
    s.retryAt = retryAt;
    self->publish(s);
    done(UnlockResult::wrong);
  };
  _store.read(this, [self, passcode, done, wrong](bool ok, std::optional<QString> stored, QString,
                                                  KeychainFault fault) {
    if (!self) return;
    // Called after a good read as well, where `none` clears trouble noted earlier.
    self->noteKeychain(fault);
    // A keychain that does not answer is no wrong passcode: nothing is counted.
    if (!ok) return done(UnlockResult::wrong);
    // No passcode in this keychain at all (another keyring, or a new one): still a wrong try,
    // but the lock screen says why no passcode can succeed.
    self->notePasscode(stored.has_value());
    if (!stored) return wrong();
    self->_hasher->matchesInBackground(passcode, *stored, self, [self, done, wrong](bool ok) {
      if (!self) return;
      if (!ok) return wrong();
      self->clearTries();
      done(UnlockResult::ok);
    });
  });
}

void AppLockController::unlock(const QString& passcode, std::function<void(UnlockResult)> done) {
  QPointer<AppLockController> self(this);
  check(passcode, [self, done](UnlockResult r) {
    if (self && r == UnlockResult::ok) {
      // Remembered for the auto-lock, which must not count an absence that began before this
      // unlock.
      self->_lastUnlock = self->now();
      AppLockState s = self->_state;
      s.locked = false;
      self->publish(s);
    }
    done(r);
  });
}

void AppLockController::submit(const QString& passcode) {
  QPointer<AppLockController> self(this);
  unlock(passcode, [self](UnlockResult r) {
    if (!self) return;
    // `check` answers `wrong` for three different causes, so the order decides the text. Keychain
    // trouble comes first, because while the keychain is silent `_noStoredPasscode` may still hold
    // an older finding.
    emit self->submitted(r == UnlockResult::ok               ? QStringLiteral("ok")
                         : r == UnlockResult::wait           ? QStringLiteral("wait")
                         : !self->_keychainTrouble.isEmpty() ? QStringLiteral("keychain")
                         : self->_noStoredPasscode           ? QStringLiteral("noPasscode")
                                                             : QStringLiteral("wrong"));
  });
}

void AppLockController::lookForPasscode() {
  // With the lock off no passcode is expected, so its absence is nothing to report.
  if (!_state.enabled) return;
  QPointer<AppLockController> self(this);
  _store.read(this, [self](bool ok, std::optional<QString> stored, QString, KeychainFault fault) {
    if (!self) return;
    self->noteKeychain(fault);
    // A keychain that does not answer says nothing of the passcode.
    if (ok) self->notePasscode(stored.has_value());
  });
}

void AppLockController::noteKeychain(KeychainFault fault) {
  // Every fault other than a missing keychain is shown as a locked one.
  const QString trouble = fault == KeychainFault::none      ? QString()
                          : fault == KeychainFault::missing ? QStringLiteral("keychainMissing")
                                                            : QStringLiteral("keychainLocked");
  if (trouble == _keychainTrouble) return;
  _keychainTrouble = trouble;
  emit keychainTroubleChanged();
}

void AppLockController::notePasscode(bool stored) {
  if (_noStoredPasscode == !stored) return;
  _noStoredPasscode = !stored;
  emit passcodeMissingChanged();
}

void AppLockController::unlockWithBiometrics(std::function<void(bool)> done) {
  if (!_state.enabled || !_state.biometrics) return done(false);
  QPointer<AppLockController> self(this);
  _biometric->authenticate(QStringLiteral("Unlock Orlind"), [self, done](bool ok) {
    // Success here does the same as a right passcode: it clears the tries and any wait, and notes
    // the time for the auto-lock.
    if (self && ok) {
      self->clearTries();
      self->_lastUnlock = self->now();
      AppLockState s = self->_state;
      s.locked = false;
      self->publish(s);
    }
    done(ok);
  });
}

void AppLockController::enable(const QString& passcode, Done done) {
  if (!isValidPasscode(passcode)) return done(QString::fromLatin1(kFormatError));
  QPointer<AppLockController> self(this);
  const int length = int(passcode.size());
  _hasher->hashInBackground(passcode, this, [self, done, length](QString hash) {
    if (!self) return;
    self->_store.write(hash, self, [self, done, length](QString error) {
      if (!self) return;
      // Nothing has been changed yet at this point. The preference is set only after the hash is
      // stored, since an enabled lock without a passcode could not be opened at the next start.
      if (!error.isEmpty()) return done(error);
      self->notePasscode(true);
      self->_prefs->setBool(kEnabled, true);
      // A newly enabled lock starts without biometrics; `setBiometrics` turns them on afterwards.
      self->_prefs->setBool(kBiometrics, false);
      self->_prefs->setInt(kLength, length);
      self->clearTries();
      AppLockState s = self->_state;
      s.enabled = true;
      s.locked = false;
      s.biometrics = false;
      s.passcodeLength = length;
      self->publish(s);
      done({});
    });
  });
}

void AppLockController::changePasscode(const QString& passcode, Done done) {
  if (!isValidPasscode(passcode)) return done(QString::fromLatin1(kFormatError));
  QPointer<AppLockController> self(this);
  const int length = int(passcode.size());
  _hasher->hashInBackground(passcode, this, [self, done, length](QString hash) {
    if (!self) return;
    self->_store.write(hash, self, [self, done, length](QString error) {
      if (!self) return;
      // On an error the old length stays in place, so it is not changed ahead of the passcode it
      // describes.
      if (!error.isEmpty()) return done(error);
      self->notePasscode(true);
      self->_prefs->setInt(kLength, length);
      AppLockState s = self->_state;
      s.passcodeLength = length;
      self->publish(s);
      done({});
    });
  });
}

void AppLockController::disable(Done done) {
  QPointer<AppLockController> self(this);
  _store.remove(this, [self, done](QString error) {
    if (!self) return;
    // If the hash cannot be removed the lock stays on as it was. The auto-lock delay is not
    // removed below, so it applies again when the lock is next enabled.
    if (!error.isEmpty()) return done(error);
    self->_prefs->remove(kEnabled);
    self->_prefs->remove(kBiometrics);
    self->_prefs->remove(kLength);
    self->clearTries();
    AppLockState s = self->_state;
    s.enabled = false;
    s.locked = false;
    s.biometrics = false;
    self->publish(s);
    done({});
  });
}

namespace {
QString asideKey(const QString& who) {
  return QStringLiteral("app_lock_aside.") + who;
}
}  // namespace

void AppLockController::keepAsideFor(const QString& who) {
  // The entry does two jobs: its presence says that the lock was on for `who`, and its value is
  // the passcode's length. The hash in the keychain is not touched here.
  if (_state.enabled) _prefs->setInt(asideKey(who), _state.passcodeLength);
}

void AppLockController::takeBackFor(const QString& who) {
  const std::optional<qint64> length = _prefs->getInt(asideKey(who));
  if (!length) return;
  // Taken back once only; a second call finds no entry and changes nothing.
  _prefs->remove(asideKey(who));
  _prefs->setBool(kEnabled, true);
  _prefs->setBool(kBiometrics, false);
  _prefs->setInt(kLength, std::clamp<qint64>(*length, 4, 6));
  AppLockState s = _state;
  s.enabled = true;
  // Unlike after `enable`, the lock comes back closed, as nobody has just entered the passcode.
  s.locked = true;
  s.biometrics = false;
  s.passcodeLength = int(std::clamp<qint64>(*length, 4, 6));
  publish(s);
}

// With 40 seconds of a one-minute delay gone, a change to five minutes leaves 260 seconds; a
// change to `immediately` locks at once.
void AppLockController::setAutoLock(AutoLock a) {
  _prefs->setInt(kAutoS, autoLockSeconds(a));
  AppLockState s = _state;
  s.autoLock = a;
  publish(s);
  // Away already: the new delay counts from the same leaving.
  if (_awayTimer) lockWhenAwayLong();
}

void AppLockController::setBiometrics(bool on) {
  if (!_state.enabled) return;
  _prefs->setBool(kBiometrics, on);
  AppLockState s = _state;
  s.biometrics = on;
  publish(s);
}

void AppLockController::appHidden() {
  // The first leaving counts: a second call while still hidden does not move the time forward.
  if (!_state.enabled || _hiddenAt) return;
  _hiddenAt = now();
  lockWhenAwayLong();
}

void AppLockController::appShown() {
  cancelAwayTimer();
  const auto hidden = _hiddenAt;
  // Cleared before the checks below, so the next leaving gets a fresh time even when they return
  // early.
  _hiddenAt.reset();
  if (!_state.enabled || !hidden) return;
  // An unlock made during the absence ends its effect, so coming back does not close the lock
  // again.
  if (_lastUnlock && *_lastUnlock >= *hidden) return;
  // Measured by the clock again, so the lock still closes if the timer has not fired. With a
  // one-minute delay 59,999 ms stays open and 60,000 ms locks.
  if (hidden->msecsTo(now()) >= qint64(autoLockSeconds(_state.autoLock)) * 1000) lock();
}

void AppLockController::lockWhenAwayLong() {
  // Dropping the old timer first keeps at most one pending, whoever calls.
  cancelAwayTimer();
  if (!_state.enabled || !_hiddenAt || _state.locked) return;
  // Unlocked while away: that unlock is the last word until the next leaving.
  if (_lastUnlock && *_lastUnlock > *_hiddenAt) return;
  // A one-minute delay and 20 seconds away leave 40,000 ms.
  const qint64 left = qint64(autoLockSeconds(_state.autoLock)) * 1000 - _hiddenAt->msecsTo(now());
  if (left <= 0) return lock();
  // A timer may fire a little early; then it waits for the rest.
  _awayTimer = _clock->schedule(int(left), [this] {
    // This timer has fired, so its handle is dropped before the next call could cancel it.
    _awayTimer.reset();
    lockWhenAwayLong();
  });
}

void AppLockController::cancelAwayTimer() {
  if (_awayTimer) _clock->cancel(*_awayTimer);
  _awayTimer.reset();
}

void AppLockController::setAway(bool& reason, bool on) {
  // Two reasons can hold at once, and only the first to begin and the last to end count. If the
  // window is left at 10:00 and the screen locks at 10:01, the delay runs from 10:00, and
  // unlocking the screen does not end it while the window is still away.
  const bool before = _windowAway || _screenLocked;
  reason = on;
  const bool away = _windowAway || _screenLocked;
  if (away == before) return;
  if (away)
    appHidden();
  else
    appShown();
}

void AppLockController::watchWindow(QWindow* window) {
  delete _sight;
  _sight = new WindowSight(window, this);
  connect(_sight, &WindowSight::awayChanged, this,
          [this](bool away) { setAway(_windowAway, away); });
  // A fresh `WindowSight` reports not away, so this ends an absence that the previous window had
  // reported.
  setAway(_windowAway, _sight->away());
}

void AppLockController::setScreenLocked(bool locked) {
  setAway(_screenLocked, locked);
}

SessionLockWatch* AppLockController::followSessionLock(QDBusConnection session,
                                                       QDBusConnection system) {
  // The controller is the parent and deletes the watch; the caller gets the pointer only for use.
  auto* watch = new SessionLockWatch(std::move(session), std::move(system), this);
  connect(watch, &SessionLockWatch::lockedChanged, this, &AppLockController::setScreenLocked);
  return watch;
}

void AppLockController::lock() {
  // Locking twice is harmless, so the timer and the return to the app may both ask for it.
  if (!_state.enabled || _state.locked) return;
  AppLockState s = _state;
  s.locked = true;
  publish(s);
}

bool appLockHidesPreviews(ProviderScope& scope) {
  // Asks whether the lock is enabled, not whether it is closed, so previews stay hidden while the
  // app is unlocked too.
  return scope.read(appLockProvider).enabled();
}

namespace {
Keychain& appLockKeychain() {
  // Released on purpose and not deleted: the store takes it by reference, so it has to last as
  // long as any controller, up to the end of the process.
  static Keychain* keychain = systemKeychain().release();
  return *keychain;
}
}  // namespace

const Provider<AppLockController> appLockProvider{
    "appLockProvider", [](ProviderScope& s) {
      auto lock = std::make_unique<AppLockController>(
          preferencesOf(s), PasscodeStore(appLockKeychain(), PasscodeStore::defaultKey()),
          std::make_shared<PasscodeHasher>(), std::make_shared<NoBiometricUnlock>());
      // The offscreen platform (the test runner's) has no desktop session to follow.
      const QString platform = QGuiApplication::platformName();
      if (!platform.isEmpty() && platform != QLatin1String("offscreen")) {
        lock->followSessionLock(QDBusConnection::sessionBus(), QDBusConnection::systemBus());
      }
      return lock;
    }};

}  // namespace orlind::app
