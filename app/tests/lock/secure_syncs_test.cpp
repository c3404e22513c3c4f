/*
 * Checks the two objects that turn app state into screen protection: one follows the screenshot
 * setting, the other the app lock. Both act on the same SecureDemand, whose platform calls are
 * recorded. Each must apply the state it finds when it is built and then react to real changes
 * only.
 */
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "shell/app_lock.h"
#include "shell/secure_syncs.h"
#include "shell/settings.h"
#include "shell/shared_preferences.h"
#include "harness/qt_harness.h"
#include "harness/test_profile.h"
#include "lock/instant_hasher.h"

namespace orlind::app {
namespace {

using orlind::testing::QmlHarness;
using testing::InstantHasher;

class RecordingPlatform final : public SecureScreenPlatform {
 public:
  QList<bool> calls;
  void setSecure(bool on) override { calls << on; }
};

// Member order matters: demand is initialised from platform, so platform has to be declared first.
// Settings and lock come last and are therefore destroyed before the preferences and the keychain
// they were built with.
class SecureSyncs : public ::testing::Test {
 protected:
  void SetUp() override {
    prefs = orlind::testing::openTestPreferences(dir);
    settings = std::make_unique<SettingsNotifier>(prefs);
    lock = std::make_unique<AppLockController>(prefs, PasscodeStore(keychain, "k"), std::make_shared<InstantHasher>(),
                                               std::make_shared<NoBiometricUnlock>());
  }
  // The preferences are shared static state, so they are reset to keep one test's values out of
  // the next.
  void TearDown() override { SharedPreferences::resetForTests(); }
  void enableLock() {
    bool done = false;
    lock->enable("2580", [&](QString) { done = true; });
    ASSERT_TRUE(QmlHarness::waitFor([&] { return done; }));
  }

  QTemporaryDir dir;
  std::shared_ptr<SharedPreferences> prefs;
  MemoryKeychain keychain;
  std::shared_ptr<RecordingPlatform> platform = std::make_shared<RecordingPlatform>();
  SecureDemand demand{platform};
  std::unique_ptr<SettingsNotifier> settings;
  std::unique_ptr<AppLockController> lock;
};

TEST_F(SecureSyncs, BlockScreenshotsIsAppliedOnlyOnEachChange) {
  settings->setBlockScreenshots(true);
  SecureSettingsSync sync(demand, *settings);
  EXPECT_EQ(platform->calls, QList<bool>{true}) << "the stored choice applies at start";
  // Setting true again sends nothing. Of the four calls from here on, only the change to false and
  // the change back to true reach the platform.
  settings->setBlockScreenshots(true);
  settings->setBlockScreenshots(false);
  settings->setBlockScreenshots(false);
  settings->setBlockScreenshots(true);
  EXPECT_EQ(platform->calls, (QList<bool>{true, false, true}));
}

TEST_F(SecureSyncs, TheLockHoldsADemandOnlyWhereThePlatformUsesOne) {
  {
    AppLockSecureSync off(demand, *lock, appLockUsesSecureWindow());
    enableLock();
    EXPECT_FALSE(off.holding());
    EXPECT_EQ(demand.count(), 0);
  }
  {
    // The lock is still enabled from the block above, so this sync has to take its demand on
    // construction, without a change to react to.
    AppLockSecureSync on(demand, *lock, true);
    EXPECT_TRUE(on.holding());
    EXPECT_EQ(demand.count(), 1);
    lock->lock();  // another change of state takes no second demand
    EXPECT_EQ(demand.count(), 1);
  }
  EXPECT_EQ(demand.count(), 0) << "released when the sync goes";
}

}  // namespace
}  // namespace orlind::app
