/*
 * Feeds two sources into one SecureDemand. The settings sync drives its always flag, while the
 * lock sync joins its count by holding at most one release. Each applies the current state in its
 * constructor and then follows its source's change signal. The providers at the end give both
 * syncs the same demand.
 */
#include "shell/secure_syncs.h"

#include "shell/app_lock.h"
#include "shell/settings.h"

namespace orlind::app {

SecureSettingsSync::SecureSettingsSync(SecureDemand& demand, SettingsNotifier& settings, QObject* parent)
    : QObject(parent) {
  demand.setAlways(settings.blockScreenshots());
  // The slot keeps a plain reference to the demand, so the demand must live as long as this
  // connection.
  connect(&settings, &SettingsNotifier::blockScreenshotsChanged, this,
          [&demand, &settings] { demand.setAlways(settings.blockScreenshots()); });
}

AppLockSecureSync::AppLockSecureSync(SecureDemand& demand, AppLockController& lock, bool usesSecureWindow,
                                     QObject* parent)
    : QObject(parent), _demand(demand), _lock(lock), _uses(usesSecureWindow) {
  update();
  connect(&lock, &AppLockController::changed, this, &AppLockSecureSync::update);
}

AppLockSecureSync::~AppLockSecureSync() {
  if (_release) _release();
}

void AppLockSecureSync::update() {
  const bool want = _uses && _lock.enabled();
  // Testing _release as well keeps a repeated signal from taking a second hold.
  if (want && !_release) {
    _release = _demand.acquire();
  } else if (!want && _release) {
    // _release is emptied before the call, because releasing makes the demand emit changed, and a
    // slot asking holding() must already see false.
    auto release = std::exchange(_release, Release{});
    release();
  }
}

bool appLockUsesSecureWindow() { return false; }

const Provider<SecureDemand> secureDemandProvider{
    "secureDemandProvider", [](ProviderScope&) {
      return std::make_unique<SecureDemand>(std::make_shared<NoopSecureScreenPlatform>());
    }};

const Provider<SecureSettingsSync> secureSettingsSyncProvider{
    "secureSettingsSyncProvider", [](ProviderScope& scope) {
      return std::make_unique<SecureSettingsSync>(scope.read(secureDemandProvider), scope.read(settingsProvider));
    }};

const Provider<AppLockSecureSync> appLockSecureSyncProvider{
    "appLockSecureSyncProvider", [](ProviderScope& scope) {
      return std::make_unique<AppLockSecureSync>(scope.read(secureDemandProvider), scope.read(appLockProvider),
                                                 appLockUsesSecureWindow());
    }};

}  // namespace orlind::app
