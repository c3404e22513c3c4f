#pragma once

// The app lock: a numeric passcode of 4 to 6 digits, kept only as a hash in the
// keychain, locks the app at start and once it was away (out of sight, out of
// focus, the screen locked) for the chosen delay. Repeated wrong passcodes impose
// growing waits that survive a restart. The lock guards the screen, not the data.

#include <QDBusConnection>
#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWindow>
#include <functional>
#include <memory>
#include <optional>

#include "shell/passcode_hash.h"
#include "shell/platform/keychain.h"
#include "shell/property_watch.h"
#include "shell/simulation_clock.h"
#include "shell/state/provider.h"

namespace orlind::app {

class SharedPreferences;
class SessionLockWatch;
class WindowSight;

enum class AutoLock { immediately, minute, fiveMinutes, hour };
int autoLockSeconds(AutoLock a);
// The member whose delay is `seconds`; `minute` when absent or unknown.
AutoLock autoLockFromSeconds(std::optional<qint64> seconds);

enum class UnlockResult { ok, wrong, wait };

struct AppLockState {
  bool enabled = false;
  bool locked = false;
  bool biometrics = false;
  AutoLock autoLock = AutoLock::minute;
  int failedTries = 0;
  std::optional<QDateTime> retryAt;
  int passcodeLength = 6;
  bool operator==(const AppLockState&) const = default;
};

// The wait after the n-th wrong passcode in a row, in seconds (0 below the 5th).
qint64 backoffSeconds(int n);

// The platform's biometric service; this desktop has none.
class BiometricUnlock {
 public:
  virtual ~BiometricUnlock() = default;
  virtual void canAuthenticate(std::function<void(bool)> done) = 0;
  virtual void authenticate(const QString& reason, std::function<void(bool)> done) = 0;
};
class NoBiometricUnlock final : public BiometricUnlock {
 public:
  void canAuthenticate(std::function<void(bool)> done) override { done(false); }
  void authenticate(const QString&, std::function<void(bool)> done) override { done(false); }
};

// The keychain entry of the hash: "app_lock_passcode" plus the profile suffix.
class PasscodeStore {
 public:
  explicit PasscodeStore(Keychain& keychain, QString key);
  static QString defaultKey();
  // `fault` says why a read failed (none when it succeeded).
  using Read = std::function<void(bool ok, std::optional<QString> value, QString error,
                                  KeychainFault fault)>;
  using Done = std::function<void(QString error)>;  // empty error: success
  void read(QObject* context, Read done);
  void write(const QString& hash, QObject* context, Done done);
  void remove(QObject* context, Done done);

 private:
  Keychain& _keychain;
  QString _key;
};

class AppLockController : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool enabled READ enabled NOTIFY enabledChanged)
  Q_PROPERTY(bool locked READ locked NOTIFY lockedChanged)
  Q_PROPERTY(bool biometrics READ biometrics NOTIFY biometricsChanged)
  Q_PROPERTY(int passcodeLength READ passcodeLength NOTIFY passcodeLengthChanged)
  Q_PROPERTY(int failedTries READ failedTries NOTIFY failedTriesChanged)
  Q_PROPERTY(int autoLockSeconds READ autoLockSecondsNow NOTIFY autoLockSecondsChanged)
  // The keychain answering holds no passcode at all, as read by lookForPasscode or a try.
  Q_PROPERTY(bool passcodeMissing READ passcodeMissing NOTIFY passcodeMissingChanged)
  // Why the keychain did not answer the last read: "keychainMissing" (no keychain answers),
  // "keychainLocked" (it is locked or refused), or "" when it answered.
  Q_PROPERTY(QString keychainTrouble READ keychainTrouble NOTIFY keychainTroubleChanged)

 public:
  using Clock = std::function<QDateTime()>;
  using Done = std::function<void(QString error)>;  // empty error: success

  AppLockController(std::shared_ptr<SharedPreferences> prefs, PasscodeStore store,
                    std::shared_ptr<const PasscodeHasher> hasher,
                    std::shared_ptr<BiometricUnlock> biometric, Clock clock = {},
                    QObject* parent = nullptr);
  // With the clock of the auto-lock's timer too, so that a test steps it.
  AppLockController(std::shared_ptr<SharedPreferences> prefs, PasscodeStore store,
                    std::shared_ptr<const PasscodeHasher> hasher,
                    std::shared_ptr<BiometricUnlock> biometric,
                    std::shared_ptr<SimulationClock> clock, QObject* parent = nullptr);
  ~AppLockController() override;

  const AppLockState& state() const { return _state; }
  bool enabled() const { return _state.enabled; }
  bool locked() const { return _state.locked; }
  bool biometrics() const { return _state.biometrics; }
  int passcodeLength() const { return _state.passcodeLength; }
  int failedTries() const { return _state.failedTries; }
  int autoLockSecondsNow() const { return autoLockSeconds(_state.autoLock); }

  void check(const QString& passcode, std::function<void(UnlockResult)> done);
  void unlock(const QString& passcode, std::function<void(UnlockResult)> done);
  void unlockWithBiometrics(std::function<void(bool)> done);
  // Milliseconds left of the current wait; 0 when there is none.
  Q_INVOKABLE qint64 waitLeftMs() const;
  void enable(const QString& passcode, Done done);
  void changePasscode(const QString& passcode, Done done);
  void disable(Done done);
  // The lock of an account set aside for its keyring (`who` names the account): remembered
  // while the lock is off for a sign-in made without that keyring, and in force again, locked,
  // when the account comes back, since its passcode stayed in that keyring.
  void keepAsideFor(const QString& who);
  void takeBackFor(const QString& who);
  void setAutoLock(AutoLock a);
  void setBiometrics(bool on);
  // The person left the app (hidden, out of focus, the screen locked) and came back. Away
  // for the chosen delay locks, at once with "immediately", else when the delay is over
  // while still away, or on the return if the timer could not tell.
  Q_INVOKABLE void appHidden();
  Q_INVOKABLE void appShown();
  // Follows the window the lock covers: out of sight or without the focus is away.
  Q_INVOKABLE void watchWindow(QWindow* window);
  // The desktop session's screen lock, from whatever watches it: locked is away.
  void setScreenLocked(bool locked);
  // Follows the session's screen lock on these buses; the watch is the controller's.
  SessionLockWatch* followSessionLock(QDBusConnection session, QDBusConnection system);
  Q_INVOKABLE void lock();

  // For the lock screen: answers with "ok", "wrong", "wait", "noPasscode" (a wrong try
  // because the keychain holds no passcode at all) or "keychain" (the keychain did not
  // answer, see keychainTrouble; no try is counted).
  Q_INVOKABLE void submit(const QString& passcode);
  // For the lock screen as it shows: reads whether the keychain holds a passcode, so a
  // keyring without one is said before any try; counts no try.
  Q_INVOKABLE void lookForPasscode();
  bool passcodeMissing() const { return _noStoredPasscode; }
  QString keychainTrouble() const { return _keychainTrouble; }

  static constexpr const char* kFormatError = "the passcode must be 4 to 6 digits";

 signals:
  // The state changed, any part of it (the wait's end too); each property
  // also has its own signal.
  void changed();
  void enabledChanged();
  void lockedChanged();
  void biometricsChanged();
  void passcodeLengthChanged();
  void failedTriesChanged();
  void autoLockSecondsChanged();
  void submitted(const QString& result);
  void passcodeMissingChanged();
  void keychainTroubleChanged();

 private:
  void publish(AppLockState next);
  void setAway(bool& reason, bool on);
  // Locks when the app has been away for the delay, else waits for the rest of it.
  void lockWhenAwayLong();
  void cancelAwayTimer();
  void clearTries();
  void notePasscode(bool stored);
  void noteKeychain(KeychainFault fault);
  QDateTime now() const { return _clock->now(); }

  std::shared_ptr<SharedPreferences> _prefs;
  PasscodeStore _store;
  std::shared_ptr<const PasscodeHasher> _hasher;
  std::shared_ptr<BiometricUnlock> _biometric;
  std::shared_ptr<SimulationClock> _clock;
  AppLockState _state;
  std::optional<QDateTime> _hiddenAt;
  std::optional<SimulationClock::TimerId> _awayTimer;
  QPointer<WindowSight> _sight;
  bool _windowAway = false;
  bool _screenLocked = false;
  std::optional<QDateTime> _lastUnlock;
  bool _noStoredPasscode = false;  // the last passcode read found none stored
  QString _keychainTrouble;        // why the last read failed, for the lock screen
  PropertyWatch _watch{this};
};

// While the lock is on, notifications show no message text.
bool appLockHidesPreviews(ProviderScope& scope);

extern const Provider<AppLockController> appLockProvider;

}  // namespace orlind::app
