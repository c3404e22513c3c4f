// The account's protection end to end on the real core and the test service: the app
// sets its registration PIN on the protection page and changes it there; a registration
// of the number elsewhere is then refused without the PIN and with the old or a wrong
// one, and let in with the new one; the attempts reach the running app, whose host
// raises the banner. And the app lock of a signed-in app: turned on on its page, it
// locks, refuses wrong passcodes, keeps its wait across a restart, and unlocks.

#include <gtest/gtest.h>

#include "app_instance.h"
#include "shell/app_lock.h"
#include "shell/platform/keychain.h"
#include "shell/preferences_provider.h"
#include "data/account/registration_api.h"
#include "data/router.h"
#include "features/onboarding/onboarding_services.h"
#include "lock/instant_hasher.h"

namespace orlind::app {
namespace {

#ifdef ORLIND_E2E_SERVICE
using orlind::testing::QmlHarness;
using namespace std::chrono_literals;

const QString kPhone = QStringLiteral("+15550007711");
const QString kLockPhone = QStringLiteral("+15550007712");

class SecurityEndToEnd : public testing::AppsTest {
 protected:
  SecurityEndToEnd() : AppsTest({}, {}) {}

  // Registers the number from another phone, with `pin`; the service's refusal or none.
  std::optional<bridge::AccountError> registerElsewhere(const QString& pin) {
    EXPECT_EQ(_service.ask("shift 61"), QString("ok"));
    auto api = std::make_shared<CoreRegistrationApi>(
        _service.value("http"), [] { return QStringList(); },
        []() -> std::optional<QString> { return std::nullopt; }, bridgeRegistrationPort());
    std::optional<RegistrationResult<CodeSent>> sent;
    api->requestCode(kPhone, "en", false, [&](auto r) { sent = std::move(r); });
    EXPECT_TRUE(QmlHarness::waitFor([&] { return sent.has_value(); }, 60s));
    EXPECT_TRUE(sent && sent->has_value());
    std::optional<RegistrationResult<DeviceCredentials>> done;
    api->registerDevice(kPhone, codeOf(kPhone), "Other phone", true, std::nullopt, pin, false,
                       [&](auto r) { done = std::move(r); });
    EXPECT_TRUE(QmlHarness::waitFor([&] { return done.has_value(); }, 60s));
    if (!done || done->has_value()) return std::nullopt;
    EXPECT_TRUE(done->error().account.has_value()) << done->error().message.toStdString();
    return done->error().account.value_or(bridge::AccountError{});
  }
};

// Through the welcome screens to the chat list; the service may let a new number in
// without a code.
void registerThroughWelcome(testing::AppInstance& app, const QString& phone, const std::function<QString()>& code) {
  ASSERT_TRUE(app.at("/welcome"));
  app.click("welcome-continue");
  ASSERT_TRUE(app.at("/register"));
  app.click("start-register");
  ASSERT_TRUE(app.at("/register/phone"));
  app.type("phone-field", phone);
  app.click("phone-submit");
  ASSERT_TRUE(QmlHarness::waitFor([&] { return app.where() != "/register/phone"; }, 60s));
  if (app.where() == "/register/code") {
    app.type("code-field", code());
    ASSERT_TRUE(QmlHarness::waitFor([&] { return app.where() != "/register/code"; }, 60s));
  }
  auto& onboarding = app.scope().read(onboarding::onboardingServicesProvider);
  onboarding.restorePending.set(false);
  onboarding.profileSetupPending.set(false);
  ASSERT_TRUE(app.at("/permissions")) << app.where().toStdString();
  app.click("permissions-allow");
  ASSERT_TRUE(app.at("/chats")) << app.where().toStdString();
  ASSERT_FALSE(app.session().isDemo());
}

void setPinOnThePage(testing::AppInstance& app, const QString& pin) {
  app.click("g1-set-pin");
  ASSERT_TRUE(app.at("/settings/security/pin"));
  app.type("g1-pin-new-input", pin);
  app.type("g1-pin-repeat-input", pin);
  app.click("g1-pin-save");
  ASSERT_TRUE(app.at("/settings/security")) << app.where().toStdString();
}

TEST_F(SecurityEndToEnd, ThePinIsSetChangedAndAskedWhenTheNumberRegistersElsewhere) {
  testing::AppInstance app(_service.value("http"), false);
  ASSERT_NO_FATAL_FAILURE(app.start("/chats"));
  ASSERT_NO_FATAL_FAILURE(registerThroughWelcome(app, kPhone, [&] { return codeOf(kPhone); }));

  app.go("/settings/security");
  ASSERT_TRUE(app.at("/settings/security"));
  ASSERT_TRUE(app.shows("g1-pin-state"));
  auto pinState = [&] { return app.harness().find("g1-pin-state")->property("text").toString(); };
  EXPECT_EQ(pinState(), "PIN is off");

  ASSERT_NO_FATAL_FAILURE(setPinOnThePage(app, "2468"));
  ASSERT_TRUE(QmlHarness::waitFor([&] { return pinState() == "PIN is on"; }, 60s));
  ASSERT_NO_FATAL_FAILURE(setPinOnThePage(app, "97531"));
  ASSERT_TRUE(QmlHarness::waitFor([&] { return app.shows("g1-notice-1"); }, 60s))
      << "both changes are among the recent attempts";
  EXPECT_TRUE(app.harness().saveCheckedPng("security_e2e_pin_on", {"g1-pin-state", "g1-remove-pin"}));

  // Elsewhere, the number gets in only with the PIN now set.
  const auto none = registerElsewhere("");
  ASSERT_TRUE(none.has_value());
  EXPECT_TRUE(none->pinSet);
  const auto old = registerElsewhere("2468");
  ASSERT_TRUE(old.has_value());
  EXPECT_EQ(old->kind, bridge::AccountErrorKind::wrongPin);

  // The attempts reach this app: the banner asks to look.
  ASSERT_TRUE(QmlHarness::waitFor([&] { return app.visible("g1-attempt-banner"); }, 60s));
  EXPECT_EQ(app.harness().find("g1-attempt-details")->property("text").toString(), "Details");
  EXPECT_TRUE(app.harness().saveCheckedPng("security_e2e_attempt_banner", {"g1-attempt-banner"}));
  app.click("g1-attempt-ok");
  ASSERT_TRUE(app.gone("g1-attempt-banner"));

  EXPECT_FALSE(registerElsewhere("97531").has_value()) << "the right PIN lets the number in";
}

TEST_F(SecurityEndToEnd, TheAppLockRefusesWrongPasscodesWaitsAcrossARestartAndUnlocks) {
  // The lock's own clock and keychain, so the wait can pass without sleeping and the
  // passcode outlives the restart, as on a computer.
  QDateTime now = QDateTime::currentDateTimeUtc();
  MemoryKeychain keychain;
  testing::AppInstance app(_service.value("http"), false);
  app.prepareScope = [&](ProviderScope& scope) {
    scope.overrideWith<AppLockController>(appLockProvider, [&](ProviderScope& s) {
      return std::make_unique<AppLockController>(
          preferencesOf(s), PasscodeStore(keychain, PasscodeStore::defaultKey()),
          std::make_shared<testing::InstantHasher>(), std::make_shared<NoBiometricUnlock>(),
          [&now] { return now; });
    });
  };
  ASSERT_NO_FATAL_FAILURE(app.start("/chats"));
  ASSERT_NO_FATAL_FAILURE(registerThroughWelcome(app, kLockPhone, [&] { return codeOf(kLockPhone); }));

  // On, on its page: a new passcode twice.
  ASSERT_TRUE(app.scope().read(routerProvider).openAppLock());
  app.click("app-lock-switch");
  ASSERT_TRUE(app.shows("passcode-first"));
  for (const char* key : {"1", "3", "5", "7"}) app.click(QString("passcode-key-") + key);
  app.click("passcode-ok");
  ASSERT_TRUE(app.shows("passcode-repeat"));
  for (const char* key : {"1", "3", "5", "7"}) app.click(QString("passcode-key-") + key);
  AppLockController* lock = &app.scope().read(appLockProvider);
  ASSERT_TRUE(QmlHarness::waitFor([&] { return lock->enabled(); }, 60s));

  lock->lock();
  ASSERT_TRUE(app.shows("app-lock-screen"));
  auto message = [&] { return app.harness().find("passcode-message")->property("text").toString(); };
  for (int tries = 1; tries <= 5; ++tries) {
    for (const char* key : {"2", "4", "6", "8"}) app.click(QString("passcode-key-") + key);
    ASSERT_TRUE(QmlHarness::waitFor([&] { return lock->failedTries() == tries; }, 60s));
  }
  ASSERT_TRUE(QmlHarness::waitFor([&] { return message() == "Too many tries. Wait 30 s"; }, 10s)) << message().toStdString();
  EXPECT_FALSE(app.harness().find("passcode-key-1")->isEnabled());
  EXPECT_TRUE(app.harness().saveCheckedPng("lock_e2e_wait", {"passcode-message"}));

  // A restart keeps the wait and its count: the lock screen opens counting down.
  app.close();
  now = now.addSecs(10);
  ASSERT_NO_FATAL_FAILURE(app.start("/chats"));
  lock = &app.scope().read(appLockProvider);
  ASSERT_TRUE(app.shows("app-lock-screen"));
  EXPECT_EQ(lock->failedTries(), 5);
  ASSERT_TRUE(QmlHarness::waitFor([&] { return message() == "Too many tries. Wait 20 s"; }, 10s)) << message().toStdString();
  EXPECT_FALSE(app.harness().find("passcode-key-1")->isEnabled());

  // Once the wait is over, the right passcode opens the app.
  now = now.addSecs(21);
  ASSERT_TRUE(QmlHarness::waitFor([&] { return message().isEmpty(); }, 10s)) << message().toStdString();
  for (const char* key : {"1", "3", "5", "7"}) app.click(QString("passcode-key-") + key);
  ASSERT_TRUE(app.gone("app-lock-screen"));
  EXPECT_FALSE(lock->locked());
  EXPECT_EQ(lock->failedTries(), 0);
  EXPECT_TRUE(app.at("/chats"));
}
#endif

}  // namespace
}  // namespace orlind::app
