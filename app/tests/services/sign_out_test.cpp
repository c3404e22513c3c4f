// Signing out on this device over the real account holder, a token store in memory and
// the secretary's duty switch: the order of the steps, what each way out clears and
// keeps, a failing last step, and requests made while one runs. Then the app's holders:
// the settings' sign-out and the lock screen's way out both go through the flow.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTemporaryDir>

#include "data/account/account_notifier.h"
#include "data/account/token_store.h"
#include "data/app_lock_recovery.h"
#include "data/signed_out_notice.h"
#include "features/settings/settings_hub.h"
#include "harness/demo_scope.h"
#include "harness/qt_harness.h"
#include "harness/test_profile.h"
#include "pushes/push_registration.h"
#include "secretary/secretary_duty.h"
#include "shell/app_lock.h"
#include "shell/platform/keychain.h"
#include "shell/shared_preferences.h"
#include "sign_out/sign_out_providers.h"

namespace orlind::app {
namespace {

using orlind::testing::QmlHarness;

class MemoryTokenStore final : public TokenStore {
 public:
  void read(SecureReply<std::optional<QString>> done) override {
    later([this, done] { done(token); });
  }
  void write(const QString& t, SecureReply<void> done) override {
    later([this, t, done] {
      token = t;
      done({});
    });
  }
  void remove(SecureReply<void> done) override {
    later([this, done] {
      if (failRemove) return done(std::unexpected(SecureStorageError{"keyring locked", KeychainFault::locked}));
      token.reset();
      done({});
    });
  }
  std::optional<QString> token;
  bool failRemove = false;

 private:
  void later(std::function<void()> f) { QMetaObject::invokeMethod(this, std::move(f), Qt::QueuedConnection); }
};

// A VoIP step that finishes only when the test says so.
class HeldVoipSignOut final : public VoipSignOut {
 public:
  void run(std::function<void()> done) override {
    ++runs;
    pending = std::move(done);
  }
  // Once the step has started (the duty's switch before it answers on the event loop).
  void release() {
    ASSERT_TRUE(QmlHarness::waitFor([&] { return pending != nullptr; }));
    std::exchange(pending, nullptr)();
  }
  int runs = 0;
  std::function<void()> pending;
};

const Account kAccount{.userId = "u-1", .deviceId = 7, .phone = "+15550001111"};

class SignOutTest : public ::testing::Test {
 protected:
  void SetUp() override {
    prefs = orlind::testing::openTestPreferences(dir);
    // A device kept by an earlier sign-out, and the account signed in now.
    prefs->setString("account_previous_user_id", "u-0");
    prefs->setInt("account_previous_device_id", 3);
    prefs->setString("account_previous_phone", "+15550000000");
    prefs->setString("account_user_id", kAccount.userId);
    prefs->setInt("account_device_id", kAccount.deviceId);
    prefs->setString("account_phone", kAccount.phone);
    prefs->setBool(secretary::SecretaryCallsNotifier::preferenceKey(), true);
    tokens.token = "device-token";
    account = std::make_unique<AccountNotifier>(prefs, tokens);
    secretary::SecretaryDutyParts parts;
    parts.prefs = prefs;
    parts.number = &number;
    parts.switching = &switching;
    parts.handoff = &handoff;
    // The service takes the switch; the steps after it wait for its answer.
    parts.poster = [this](std::optional<bool> enabled, auto done) {
      if (enabled) switched << *enabled;
      QMetaObject::invokeMethod(
          &handoff, [done] { done(secretary::SecretarySwitchReply{.statusCode = 200}); }, Qt::QueuedConnection);
    };
    duty = std::make_unique<secretary::SecretaryCallsNotifier>(parts);
    flow = std::make_unique<SignOutFlow>(SignOutFlow::Parts{
        *account, voip, [d = duty.get()](auto done) { secretaryOffBeforeSignOut(d, std::move(done)); }});
    QObject::connect(account.get(), &AccountNotifier::accountChanged, [this] {
      steps << (duty->on() ? "account out, duty on" : "account out, duty off");
    });
  }
  void TearDown() override { SharedPreferences::resetForTests(); }

  // Starts a sign-out whose answer lands in `answers` ("ok" or the failure).
  void start(SignOutMode mode) {
    flow->signOut(mode, [this](std::optional<QString> failure) { answers << failure.value_or("ok"); });
  }
  bool answered(int n = 1) {
    return QmlHarness::waitFor([&] { return answers.size() >= n; });
  }
  void settle() {
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
  }
  bool keptPrevious(const QString& user) { return prefs->getString("account_previous_user_id") == user; }

  QTemporaryDir dir;
  std::shared_ptr<SharedPreferences> prefs;
  MemoryTokenStore tokens;
  HeldVoipSignOut voip;
  std::unique_ptr<AccountNotifier> account;
  secretary::SecretaryNumberNotifier number{nullptr, {}};
  secretary::SecretarySwitchingNotifier switching;
  secretary::NoSecretaryHandoff handoff;
  QList<bool> switched;  // what the service was asked
  std::unique_ptr<secretary::SecretaryCallsNotifier> duty;
  std::unique_ptr<SignOutFlow> flow;
  QStringList steps, answers;
};

TEST_F(SignOutTest, TheSettingsWayTurnsTheDutyOffThenAwaitsVoipThenForgetsTheDevice) {
  ASSERT_TRUE(account->signedIn());
  ASSERT_TRUE(duty->on());
  start(SignOutMode::forget);
  EXPECT_TRUE(flow->running());
  ASSERT_TRUE(QmlHarness::waitFor([&] { return voip.runs == 1; }));
  EXPECT_FALSE(duty->on()) << "the duty goes off first";
  EXPECT_EQ(switched, QList<bool>{false}) << "the service heard of it while the token was there";
  EXPECT_EQ(prefs->getBool(secretary::SecretaryCallsNotifier::preferenceKey()), false);
  settle();
  EXPECT_TRUE(account->signedIn()) << "nothing is signed out before the VoIP step finished";
  voip.release();
  ASSERT_TRUE(answered());
  EXPECT_EQ(answers, QStringList{"ok"});
  EXPECT_EQ(steps, QStringList{"account out, duty off"});
  EXPECT_FALSE(account->signedIn());
  EXPECT_FALSE(flow->running());
  // Nothing is kept for a return: the token and the earlier kept device are gone too.
  EXPECT_FALSE(tokens.token);
  for (const char* key : {"account_user_id", "account_device_id", "account_phone", "account_previous_user_id",
                          "account_previous_device_id", "account_previous_phone"})
    EXPECT_FALSE(prefs->contains(key)) << key;
}

TEST_F(SignOutTest, TheLockWayKeepsTheDeviceAndTheDutyAndWithNobodySignedInDoesNothing) {
  start(SignOutMode::keepForReturn);
  ASSERT_EQ(voip.runs, 1);
  settle();
  EXPECT_TRUE(account->signedIn());
  voip.release();
  ASSERT_TRUE(answered());
  EXPECT_EQ(answers, QStringList{"ok"});
  EXPECT_FALSE(account->signedIn());
  EXPECT_TRUE(duty->on()) << "the lock's way out leaves the duty as it was";
  EXPECT_EQ(tokens.token, QString("device-token"));
  EXPECT_TRUE(keptPrevious(kAccount.userId));
  EXPECT_EQ(prefs->getInt("account_previous_device_id"), kAccount.deviceId);
  EXPECT_EQ(prefs->getString("account_previous_phone"), kAccount.phone);

  // Again with nobody signed in: the device just kept stays kept, with its token.
  start(SignOutMode::keepForReturn);
  ASSERT_TRUE(answered(2));
  EXPECT_EQ(answers.last(), "ok");
  EXPECT_EQ(voip.runs, 1) << "nothing to sign out, so no step runs";
  EXPECT_TRUE(keptPrevious(kAccount.userId));
  EXPECT_EQ(tokens.token, QString("device-token"));
}

TEST_F(SignOutTest, AFailingSignOutAnswersItsTextAndLeavesTheAccountSignedIn) {
  tokens.failRemove = true;
  start(SignOutMode::forget);
  voip.release();
  ASSERT_TRUE(answered());
  EXPECT_EQ(answers, QStringList{"keyring locked"});
  EXPECT_TRUE(account->signedIn());
  EXPECT_EQ(account->account(), kAccount);
  EXPECT_EQ(tokens.token, QString("device-token"));
  EXPECT_FALSE(duty->on()) << "the steps before the failing one are not undone";
  EXPECT_FALSE(flow->running());

  // A later try runs every step again.
  tokens.failRemove = false;
  start(SignOutMode::forget);
  ASSERT_EQ(voip.runs, 2);
  voip.release();
  ASSERT_TRUE(answered(2));
  EXPECT_EQ(answers.last(), "ok");
  EXPECT_FALSE(account->signedIn());
}

TEST_F(SignOutTest, RequestsMadeWhileOneRunsGetItsAnswerAndRunNothingMore) {
  start(SignOutMode::forget);
  start(SignOutMode::forget);
  start(SignOutMode::keepForReturn);
  voip.release();
  ASSERT_TRUE(answered(3));
  settle();
  EXPECT_EQ(answers, (QStringList{"ok", "ok", "ok"}));
  EXPECT_EQ(voip.runs, 1);
  EXPECT_EQ(steps.size(), 1);
  EXPECT_FALSE(keptPrevious(kAccount.userId)) << "the running sign-out's way holds";
}

// The settings' way takes the device off the account while its token is still there, with the
// signed-out notice kept quiet; the lock's way keeps the device at the service for the return.
TEST_F(SignOutTest, TheSettingsWayLeavesTheServiceFirstAndTheLockWayNever) {
  SignedOutNoticeNotifier notice(*account);
  QStringList left;
  std::function<void()> leaving;
  flow = std::make_unique<SignOutFlow>(SignOutFlow::Parts{
      .account = *account,
      .voip = voip,
      .leaveService =
          [&](std::function<void()> done) {
            left << (tokens.token ? "left with the token" : "left without a token");
            left << (notice.suppressed ? "quiet" : "loud");
            leaving = std::move(done);
          },
      .notice = &notice});
  start(SignOutMode::keepForReturn);
  voip.release();
  ASSERT_TRUE(answered());
  EXPECT_TRUE(left.isEmpty()) << "the kept device stays on the account";

  account->signIn(kAccount, "device-token");
  ASSERT_TRUE(QmlHarness::waitFor([&] { return account->signedIn(); }));
  start(SignOutMode::forget);
  voip.release();
  ASSERT_TRUE(QmlHarness::waitFor([&] { return leaving != nullptr; }));
  EXPECT_EQ(left, (QStringList{"left with the token", "quiet"}));
  settle();
  EXPECT_TRUE(account->signedIn()) << "the account waits for the service's answer";
  std::exchange(leaving, nullptr)();  // a failure goes on the same way
  ASSERT_TRUE(answered(2));
  EXPECT_EQ(answers.last(), "ok");
  EXPECT_FALSE(account->signedIn());
  EXPECT_FALSE(tokens.token);
  EXPECT_FALSE(notice.suppressed) << "a later sign-out by the service shows its notice";
}

// The app's own holders: the settings hub and the lock's way out go through the flow,
// with this desktop's VoIP step, which finishes at once.
TEST(SignOutProvidersTest, TheSettingsAndTheLockSignOutThroughTheFlow) {
  QTemporaryDir dir;
  orlind::testing::DemoScope scope;
  auto prefs = orlind::testing::signedInProfile(dir, scope);
  auto* tokens = new MemoryTokenStore;
  tokens->token = "device-token";
  scope.overrideWith<TokenStore>(tokenStoreProvider, [tokens](ProviderScope&) { return std::unique_ptr<TokenStore>(tokens); });
  MemoryKeychain keychain;
  scope.overrideWith<AppLockController>(appLockProvider, [&keychain, prefs](ProviderScope&) {
    return std::make_unique<AppLockController>(prefs, PasscodeStore(keychain, "k"), std::make_shared<PasscodeHasher>(),
                                               std::make_shared<NoBiometricUnlock>());
  });
  AccountNotifier& account = scope.read(accountProvider);
  ASSERT_TRUE(account.signedIn());

  SettingsHub hub(scope);
  hub.signOut();
  EXPECT_TRUE(scope.read(signOutFlowProvider).running());
  ASSERT_TRUE(QmlHarness::waitFor([&] { return !account.signedIn(); }));
  EXPECT_FALSE(tokens->token);
  EXPECT_FALSE(prefs->contains("account_previous_user_id"));

  // Signed in again, the lock's way out keeps the device for a return.
  bool signedIn = false;
  account.signIn(kAccount, "token-2", [&](SecureResult<void> r) { signedIn = r.has_value(); });
  ASSERT_TRUE(QmlHarness::waitFor([&] { return signedIn; }));
  AppLockRecovery& recovery = scope.read(appLockRecoveryProvider);
  std::optional<bool> finished;
  QObject::connect(&recovery, &AppLockRecovery::finished, [&](bool ok) { finished = ok; });
  recovery.signInAgain();
  ASSERT_TRUE(QmlHarness::waitFor([&] { return finished.has_value(); }));
  EXPECT_TRUE(*finished);
  EXPECT_FALSE(account.signedIn());
  EXPECT_EQ(prefs->getString("account_previous_user_id"), kAccount.userId);
  EXPECT_EQ(tokens->token, QString("token-2"));

  // Once more with nobody signed in: only the lock is turned off; the kept device stays.
  finished.reset();
  recovery.signInAgain();
  ASSERT_TRUE(QmlHarness::waitFor([&] { return finished.has_value(); }));
  EXPECT_TRUE(*finished);
  EXPECT_EQ(prefs->getString("account_previous_user_id"), kAccount.userId);
  EXPECT_EQ(tokens->token, QString("token-2"));
  scope.disposeAll();
  SharedPreferences::resetForTests();
}

}  // namespace
}  // namespace orlind::app
