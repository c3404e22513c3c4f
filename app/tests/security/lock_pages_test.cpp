// The app lock's pages in the root view: reached from the settings row, its
// settings, the new-passcode keypad and the lock screen over the whole app,
// light and dark, wide and at the narrowest window.

#include <gtest/gtest.h>

#include "chats/demo_root_view.h"
#include "shell/app_lock.h"
#include "shell/platform/keychain.h"
#include "shell/preferences_provider.h"
#include "data/account/secure_storage.h"
#include "lock/instant_hasher.h"

namespace orlind::app::testing {
namespace {

class LockPages : public DemoRootView {
 protected:
  void SetUp() override {
    _scope.overrideWith<SecureStorage>(secureStorageProvider, [](ProviderScope&) {
      return std::make_unique<SecureStorage>(std::make_unique<MemoryKeychain>());
    });
    _scope.overrideWith<AppLockController>(appLockProvider, [this](ProviderScope& s) {
      return std::make_unique<AppLockController>(preferencesOf(s), PasscodeStore(_keychain, "k"),
                                                 std::make_shared<InstantHasher>(),
                                                 std::make_shared<NoBiometricUnlock>());
    });
    DemoRootView::SetUp();
  }
  // The window at its wide or narrowest width, the shell's layout settled.
  void width(bool narrow) {
    _harness->window()->resize(narrow ? 360 : 900, 760);
    AppRouter& router = _scope.read(routerProvider);
    ASSERT_TRUE(QmlHarness::waitFor([&] { return router.narrowShell() == narrow; }));
    drain();
  }
  void pngs(const QString& name, bool narrow, const QStringList& mustShow) {
    for (const QString& mode : {QString("light"), QString("dark")}) {
      useTheme(mode);
      EXPECT_TRUE(_harness->saveCheckedPng(
          QString("%1-%2-%3").arg(name, narrow ? "narrow" : "wide", mode), mustShow));
    }
    useTheme("light");
  }
  MemoryKeychain _keychain;
};

TEST_F(LockPages, SettingsRowPageKeypadAndLockScreen) {
  load("/settings");
  AppLockController& lock = _scope.read(appLockProvider);
  for (const bool narrow : {false, true}) {
    ASSERT_NO_FATAL_FAILURE(width(narrow));
    _scope.read(routerProvider).go("/settings");
    // The settings row opens the lock's page.
    ASSERT_TRUE(showing("settings-app-lock"));
    EXPECT_EQ(textOf("settings-app-lock-subtitle"), "Off");
    QMetaObject::invokeMethod(shown("settings-app-lock"), "clicked");
    ASSERT_TRUE(showing("app-lock-page"));
    pngs("app-lock-settings-off", narrow, {"app-lock-switch", "app-lock-hint"});
    press("app-lock-switch-row");
    ASSERT_TRUE(showing("passcode-first"));
    pngs("app-lock-choose", narrow, {"passcode-keypad"});
    // Left without a passcode: the lock stays off.
    press("app-lock-back");
    ASSERT_TRUE(QmlHarness::waitFor([&] { return shown("passcode-first") == nullptr; }));
    EXPECT_FALSE(lock.enabled());
    _scope.read(routerProvider).pop();
  }

  ASSERT_TRUE(_scope.read(routerProvider).openAppLock());
  ASSERT_TRUE(showing("app-lock-page"));
  press("app-lock-switch-row");
  for (const char* key : {"4", "8", "1", "5"}) press(QString("passcode-key-") + key);
  press("passcode-ok");
  ASSERT_TRUE(showing("passcode-repeat"));
  for (const char* key : {"4", "8", "1", "5"}) press(QString("passcode-key-") + key);
  ASSERT_TRUE(QmlHarness::waitFor([&] { return lock.enabled(); }));
  ASSERT_TRUE(showing("app-lock-auto-minute"));
  pngs("app-lock-settings-on", true, {"app-lock-change", "app-lock-auto-minute"});

  lock.lock();
  ASSERT_TRUE(showing("app-lock-screen"));
  for (const bool narrow : {true, false}) {
    ASSERT_NO_FATAL_FAILURE(width(narrow));
    pngs("app-lock-screen", narrow, {"passcode-title", "passcode-keypad"});
    // The forgotten-passcode panel in the keypad's place, its icon above the title.
    press("app-lock-forgot");
    ASSERT_TRUE(showing("app-lock-forgot-panel"));
    pngs("app-lock-forgot", narrow, {"app-lock-forgot-icon", "app-lock-forgot-title", "app-lock-sign-in-again"});
    press("app-lock-forgot-back");
    ASSERT_TRUE(showing("app-lock-entry"));
  }
  for (const char* key : {"4", "8", "1", "5"}) press(QString("passcode-key-") + key);
  ASSERT_TRUE(QmlHarness::waitFor([&] { return !lock.locked(); }));
  ASSERT_TRUE(QmlHarness::waitFor([&] { return shown("app-lock-screen") == nullptr; }));
}

}  // namespace
}  // namespace orlind::app::testing
