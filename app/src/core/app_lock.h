#pragma once

// The app lock: a numeric passcode of 4 to 6 digits, kept only as a hash in the
// keychain, locks the app at start and after it was hidden for longer than the
// chosen delay. Repeated wrong passcodes impose growing waits that survive a
// restart. The lock guards the screen, not the data.

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <memory>
#include <optional>

#include "core/passcode_hash.h"
#include "core/platform/keychain.h"
#include "core/property_watch.h"
#include "core/state/provider.h"

namespace orlind::app {

class SharedPreferences;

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
  using Read = std::function<void(bool ok, std::optional<QString> value, QString error)>;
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
  QML_ANONYMOUS
  Q_PROPERTY(bool enabled READ enabled NOTIFY enabledChanged)
  Q_PROPERTY(bool locked READ locked NOTIFY lockedChanged)
  Q_PROPERTY(bool biometrics READ biometrics NOTIFY biometricsChanged)
  Q_PROPERTY(int passcodeLength READ passcodeLength NOTIFY passcodeLengthChanged)
  Q_PROPERTY(int failedTries READ failedTries NOTIFY failedTriesChanged)
  Q_PROPERTY(int autoLockSeconds READ autoLockSecondsNow NOTIFY autoLockSecondsChanged)

 public:
  using Clock = std::function<QDateTime()>;
  using Done = std::function<void(QString error)>;  // empty error: success

  AppLockController(std::shared_ptr<SharedPreferences> prefs, PasscodeStore store,
                    std::shared_ptr<const PasscodeHasher> hasher,
                    std::shared_ptr<BiometricUnlock> biometric, Clock clock = {},
                    QObject* parent = nullptr);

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
  void setAutoLock(AutoLock a);
  void setBiometrics(bool on);
  Q_INVOKABLE void appHidden();
  Q_INVOKABLE void appShown();
  // What the platform says of the application (a Qt::ApplicationState) and of its
  // window (a QWindow::Visibility). Hidden means out of sight: the application
  // hidden or suspended, or its window minimised or hidden. A window that merely
  // lost the focus to another one is still in sight, but with "immediately" the
  // app is left all the same.
  Q_INVOKABLE void platformChanged(int applicationState, int windowVisibility);
  static bool outOfSight(int applicationState, int windowVisibility);
  Q_INVOKABLE void lock();

  // For the lock screen: answers with "ok", "wrong", "wait" or "noPasscode" (a wrong try
  // because the keychain holds no passcode at all).
  Q_INVOKABLE void submit(const QString& passcode);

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

 private:
  void publish(AppLockState next);
  void clearTries();
  QDateTime now() const { return _clock(); }

  std::shared_ptr<SharedPreferences> _prefs;
  PasscodeStore _store;
  std::shared_ptr<const PasscodeHasher> _hasher;
  std::shared_ptr<BiometricUnlock> _biometric;
  Clock _clock;
  AppLockState _state;
  std::optional<QDateTime> _hiddenAt;
  bool _outOfSight = false;
  bool _everInSight = false;
  bool _everActive = false;
  std::optional<QDateTime> _lastUnlock;
  bool _noStoredPasscode = false;  // the last passcode read found none stored
  PropertyWatch _watch{this};
};

// While the lock is on, notifications show no message text.
bool appLockHidesPreviews(ProviderScope& scope);

extern const Provider<AppLockController> appLockProvider;

}  // namespace orlind::app
