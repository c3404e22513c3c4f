#pragma once

// The two app-wide syncs that keep capture protection in step with the
// person's choices: the block-screenshots setting, and the app lock.

#include <QObject>

#include "shell/secure_screen.h"
#include "shell/state/provider.h"

namespace orlind::app {

class AppLockController;
class SettingsNotifier;

// Passes the block-screenshots setting to the demand, now and on each change.
class SecureSettingsSync : public QObject {
  Q_OBJECT
 public:
  SecureSettingsSync(SecureDemand& demand, SettingsNotifier& settings, QObject* parent = nullptr);
};

// Holds a secure-window demand while the app lock is on, when the platform
// protects a locked app's window; releases it when the sync goes.
class AppLockSecureSync : public QObject {
  Q_OBJECT
 public:
  AppLockSecureSync(SecureDemand& demand, AppLockController& lock, bool usesSecureWindow,
                    QObject* parent = nullptr);
  ~AppLockSecureSync() override;
  bool holding() const { return static_cast<bool>(_release); }

 private:
  void update();
  SecureDemand& _demand;
  AppLockController& _lock;
  bool _uses;
  Release _release;
};

// This desktop cannot keep a window out of captures, so the lock asks for none.
bool appLockUsesSecureWindow();

extern const Provider<SecureDemand> secureDemandProvider;
extern const Provider<SecureSettingsSync> secureSettingsSyncProvider;
extern const Provider<AppLockSecureSync> appLockSecureSyncProvider;

}  // namespace orlind::app
