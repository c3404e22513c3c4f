/*
 * Drives AppLockController through its back-off, storage, signals and automatic locking without
 * real waiting. The fixture supplies an in-memory keychain, test preferences and a clock that the
 * tests move by hand, and turns the controller's callback answers into return values by running
 * the event loop until they arrive. Preferences and keychain outlive a controller, so building a
 * second one over them plays a restart. Within a test the steps build on each other: failed tries,
 * stored keys and clock time carry over from one expectation to the next.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTemporaryDir>

#include "shell/app_lock.h"
#include "shell/shared_preferences.h"
#include "harness/notify_checks.h"
#include "harness/qt_harness.h"
#include "harness/test_profile.h"
#include "lock/instant_hasher.h"

namespace orlind::app {
namespace {

using orlind::testing::QmlHarness;
using testing::InstantHasher;

class AppLockTest : public ::testing::Test {
 protected:
  void SetUp() override { _prefs = orlind::testing::openTestPreferences(_dir); }
  // The controller was given the preferences, so it goes before the shared instance is reset.
  void TearDown() override {
    _lock.reset();
    SharedPreferences::resetForTests();
  }

  // Calling this again replaces the controller while preferences, keychain and clock stay, which
  // is how a restart is simulated. References returned by an earlier call dangle from then on.
  AppLockController& make(std::shared_ptr<const PasscodeHasher> hasher = std::make_shared<InstantHasher>()) {
    // The clock lambda reads _now at each call, so moving _now takes effect in a controller that
    // already exists.
    _lock = std::make_unique<AppLockController>(_prefs, PasscodeStore(_keychain, "app_lock_passcode"),
                                                hasher, std::make_shared<NoBiometricUnlock>(),
                                                [this] { return _now; });
    return *_lock;
  }
  UnlockResult unlock(const QString& p) {
    std::optional<UnlockResult> r;
    _lock->unlock(p, [&](UnlockResult x) { r = x; });
    EXPECT_TRUE(QmlHarness::waitFor([&] { return r.has_value(); }, std::chrono::seconds(30)));
    // Without an answer the expectation above has already failed; the fallback merely avoids
    // reading an empty optional.
    return r.value_or(UnlockResult::wait);
  }
  // Runs enable or changePasscode, which share this signature, and returns the error text; an
  // empty string means success.
  QString run(void (AppLockController::*op)(const QString&, AppLockController::Done), const QString& p) {
    std::optional<QString> e;
    ((*_lock).*op)(p, [&](QString x) { e = x; });
    EXPECT_TRUE(QmlHarness::waitFor([&] { return e.has_value(); }, std::chrono::seconds(30)));
    // The fallback is not empty, so a missing answer cannot pass for success.
    return e.value_or("no answer");
  }

  QTemporaryDir _dir;
  std::shared_ptr<SharedPreferences> _prefs;
  MemoryKeychain _keychain;
  QDateTime _now = QDateTime::fromMSecsSinceEpoch(1'800'000'000'000);
  // Declared last and so destroyed first, while the keychain and clock it uses still exist.
  std::unique_ptr<AppLockController> _lock;
};

TEST_F(AppLockTest, BackoffSequenceIsCappedAndEnforced) {
  // Entry i is the wait after i + 1 failures: four are free, the fifth costs 30 s, and each
  // further one doubles that until 480 * 2 = 960 is cut to 900.
  const std::vector<qint64> expected = {0, 0, 0, 0, 30, 60, 120, 240, 480, 900, 900, 900};
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(backoffSeconds(int(i + 1)), expected[i]) << i + 1;
  // A count this large would overflow if the wait were simply doubled once per failure; the cap
  // must hold here too.
  EXPECT_EQ(backoffSeconds(100000), 900);

  auto& lock = make();
  ASSERT_EQ(run(&AppLockController::enable, "1234"), "");
  lock.lock();
  for (int i = 1; i <= 4; ++i) {
    EXPECT_EQ(unlock("0000"), UnlockResult::wrong);
    EXPECT_EQ(lock.waitLeftMs(), 0);
  }
  EXPECT_EQ(unlock("0000"), UnlockResult::wrong);
  EXPECT_EQ(lock.failedTries(), 5);
  EXPECT_EQ(lock.waitLeftMs(), 30'000);
  // During the wait even the right passcode is not looked at, and nothing is counted.
  _now = _now.addSecs(29);
  // 29 of the 30 seconds have passed, so one is left.
  EXPECT_EQ(unlock("1234"), UnlockResult::wait);
  EXPECT_EQ(lock.failedTries(), 5);
  EXPECT_TRUE(lock.locked());
  _now = _now.addSecs(1);
  // At exactly 30 s the wait is over: this try is examined, counted as the sixth, and doubles the
  // wait to 60 s.
  EXPECT_EQ(unlock("9999"), UnlockResult::wrong);
  EXPECT_EQ(lock.waitLeftMs(), 60'000);
  EXPECT_EQ(_prefs->getInt("app_lock_failed"), 6);
  // The end of the wait is stored as a point in time, not as a duration, so a restart 20 s later
  // still finds 40 s left.
  EXPECT_EQ(_prefs->getInt("app_lock_retry_at_ms"), _now.toMSecsSinceEpoch() + 60'000);

  // A restart during the wait keeps the rest of it and continues the count.
  _now = _now.addSecs(20);
  auto& again = make();
  EXPECT_TRUE(again.locked());
  EXPECT_EQ(again.failedTries(), 6);
  EXPECT_EQ(again.waitLeftMs(), 40'000);
  _now = _now.addSecs(40);
  // Seventh failure in a row, counted across the restart: 120 s.
  EXPECT_EQ(unlock("1111"), UnlockResult::wrong);
  EXPECT_EQ(again.waitLeftMs(), 120'000);

  _now = _now.addSecs(120);
  EXPECT_EQ(unlock("1234"), UnlockResult::ok);
  EXPECT_FALSE(again.locked());
  EXPECT_EQ(again.failedTries(), 0);
  // Success removes both keys instead of writing zeros.
  EXPECT_FALSE(_prefs->contains("app_lock_failed"));
  EXPECT_FALSE(_prefs->contains("app_lock_retry_at_ms"));
}

// Each step signals the properties it changed and no other; the state's own
// signal goes with every change and only then.
TEST_F(AppLockTest, EachPropertySignalsOnlyItsOwnChange) {
  using orlind::testing::propertiesNotifiedBy;
  auto& lock = make();
  QSignalSpy changed(&lock, &AppLockController::changed);
  struct Step {
    const char* what;
    std::function<void()> act;
    std::vector<std::string> want;
    int stateChanges;
  };
  // The order matters, as each step starts from the state the previous one left: "lock again" is
  // silent because the lock is already closed. Enabling with "1234" signals passcodeLength because
  // the length moves from the default 6 to 4.
  const Step steps[] = {
      {"enable with four digits", [&] { ASSERT_EQ(run(&AppLockController::enable, "1234"), ""); },
       {"enabled", "passcodeLength"}, 1},
      {"lock", [&] { lock.lock(); }, {"locked"}, 1},
      {"lock again", [&] { lock.lock(); }, {}, 0},
      {"an hour", [&] { lock.setAutoLock(AutoLock::hour); }, {"autoLockSeconds"}, 1},
      {"an hour again", [&] { lock.setAutoLock(AutoLock::hour); }, {}, 0},
      {"a wrong passcode", [&] { EXPECT_EQ(unlock("0000"), UnlockResult::wrong); }, {"failedTries"}, 1},
      // The tries are cleared, then the lock opens: two steps of the state.
      {"the right one", [&] { EXPECT_EQ(unlock("1234"), UnlockResult::ok); }, {"failedTries", "locked"}, 2},
  };
  for (const Step& s : steps) {
    // The spy accumulates over the whole loop, so each step starts from zero.
    changed.clear();
    EXPECT_EQ(propertiesNotifiedBy(&lock, s.act), s.want) << s.what;
    EXPECT_EQ(changed.count(), s.stateChanges) << s.what;
  }
}

TEST_F(AppLockTest, RealHashIsStoredAndChecked) {
  auto& lock = make(std::make_shared<PasscodeHasher>());
  // The letter is refused before anything reaches the keychain or the state.
  EXPECT_EQ(run(&AppLockController::enable, "12a4"), AppLockController::kFormatError);
  EXPECT_TRUE(_keychain.items.isEmpty());
  EXPECT_FALSE(lock.enabled());

  ASSERT_EQ(run(&AppLockController::enable, "24680"), "");
  const QString stored = _keychain.items.value("app_lock_passcode");
  // The stored text names its algorithm and iteration count ahead of the rest, and must not
  // contain the passcode itself.
  EXPECT_TRUE(stored.startsWith("pbkdf2-sha256$100000$")) << stored.toStdString();
  EXPECT_FALSE(stored.contains("24680"));
  EXPECT_EQ(lock.passcodeLength(), 5);
  EXPECT_EQ(_prefs->getBool("app_lock_enabled"), true);

  lock.lock();
  EXPECT_EQ(unlock("24681"), UnlockResult::wrong);
  EXPECT_TRUE(lock.locked());
  EXPECT_EQ(unlock("24680"), UnlockResult::ok);
  EXPECT_FALSE(lock.locked());

  ASSERT_EQ(run(&AppLockController::changePasscode, "1357"), "");
  EXPECT_NE(_keychain.items.value("app_lock_passcode"), stored);
  EXPECT_EQ(lock.passcodeLength(), 4);

  std::optional<QString> e;
  // Set just before disabling to show that the delay outlives the lock: the enabled key goes, the
  // 3600 s stay.
  lock.setAutoLock(AutoLock::hour);
  lock.disable([&](QString x) { e = x; });
  ASSERT_TRUE(QmlHarness::waitFor([&] { return e.has_value(); }));
  EXPECT_TRUE(_keychain.items.isEmpty());
  EXPECT_FALSE(lock.enabled());
  EXPECT_FALSE(_prefs->contains("app_lock_enabled"));
  EXPECT_EQ(_prefs->getInt("app_lock_auto_s"), 3600);
}

TEST_F(AppLockTest, KeychainFailuresChangeNothing) {
  auto& lock = make();
  _keychain.writeMode = MemoryKeychain::Mode::fail;
  // Any non-empty error will do; what matters is that neither the state nor the preferences say
  // the lock is on.
  EXPECT_NE(run(&AppLockController::enable, "1234"), "");
  EXPECT_FALSE(lock.enabled());
  EXPECT_FALSE(_prefs->contains("app_lock_enabled"));

  _keychain.writeMode = MemoryKeychain::Mode::answer;
  ASSERT_EQ(run(&AppLockController::enable, "1234"), "");
  lock.lock();
  // A keychain that cannot be read is not the person's mistake.
  _keychain.readMode = MemoryKeychain::Mode::fail;
  EXPECT_EQ(unlock("1234"), UnlockResult::wrong);
  EXPECT_EQ(lock.failedTries(), 0);
  // A lock that is on without a hash counts every try as wrong.
  _keychain.readMode = MemoryKeychain::Mode::answer;
  // The keychain now answers but has no entry, unlike the failed read above, so this try does
  // count.
  _keychain.items.clear();
  EXPECT_EQ(unlock("1234"), UnlockResult::wrong);
  EXPECT_EQ(lock.failedTries(), 1);
}

TEST_F(AppLockTest, StoredValuesAreReadBack) {
  struct Case {
    std::optional<qint64> length;
    int places;
    std::optional<qint64> autoS;
    AutoLock autoLock;
  };
  // Lengths are held within 4 to 6, so 3 gives 4 and 9 gives 6; a missing one gives 6. A delay
  // that matches no AutoLock value, such as 120 s, falls back to a minute.
  for (const Case& c : std::vector<Case>{{std::nullopt, 6, std::nullopt, AutoLock::minute},
                                         {3, 4, 120, AutoLock::minute},
                                         {9, 6, 0, AutoLock::immediately},
                                         {5, 5, 300, AutoLock::fiveMinutes}}) {
    // The preferences persist between rounds, so an earlier case's values must not leak into one
    // that expects the keys to be absent.
    _prefs->remove("app_lock_length");
    _prefs->remove("app_lock_auto_s");
    if (c.length) _prefs->setInt("app_lock_length", *c.length);
    // Tests for presence, not value: the 0 of the third case is written.
    if (c.autoS) _prefs->setInt("app_lock_auto_s", *c.autoS);
    auto& lock = make();
    EXPECT_EQ(lock.passcodeLength(), c.places);
    EXPECT_EQ(lock.state().autoLock, c.autoLock);
  }
  // Biometrics only count while the lock is on; the lock starts locked.
  _prefs->setBool("app_lock_biometrics", true);
  EXPECT_FALSE(make().biometrics());
  _prefs->setBool("app_lock_enabled", true);
  EXPECT_TRUE(make().biometrics());
  EXPECT_TRUE(_lock->locked());
}

TEST_F(AppLockTest, AutoLockOnHideAndShow) {
  auto& lock = make();
  // With the lock off nothing happens, but the delay is still kept.
  lock.appHidden();
  // Two hours, longer than the longest delay used here, so an active lock would have closed.
  _now = _now.addSecs(7200);
  lock.appShown();
  lock.lock();
  lock.setBiometrics(true);
  EXPECT_FALSE(lock.locked());
  EXPECT_FALSE(lock.biometrics());
  lock.setAutoLock(AutoLock::hour);
  EXPECT_EQ(_prefs->getInt("app_lock_auto_s"), 3600);

  ASSERT_EQ(run(&AppLockController::enable, "1234"), "");
  lock.appHidden();
  // Half of the one-hour delay set above, so showing the app leaves it open.
  _now = _now.addSecs(30 * 60);
  lock.appShown();
  EXPECT_FALSE(lock.locked());
  lock.appHidden();
  _now = _now.addSecs(30 * 60);
  lock.appHidden();  // a second hide keeps the first moment
  // 30 + 31 = 61 minutes since the first hide exceeds the hour; counted from the second hide, 31
  // minutes would not.
  _now = _now.addSecs(31 * 60);
  lock.appShown();
  EXPECT_TRUE(lock.locked());

  // Unlocked while hidden: the show does not lock again.
  ASSERT_EQ(unlock("1234"), UnlockResult::ok);
  lock.appHidden();
  _now = _now.addSecs(2 * 3600);
  // Ends the hidden period, so the two hours before it no longer count when the app is shown.
  ASSERT_EQ(unlock("1234"), UnlockResult::ok);
  lock.appShown();
  EXPECT_FALSE(lock.locked());

  lock.setAutoLock(AutoLock::immediately);
  lock.appHidden();
  // With no delay the lock closes on hiding itself, without waiting for the app to be shown.
  EXPECT_TRUE(lock.locked());
}

}  // namespace
}  // namespace orlind::app
