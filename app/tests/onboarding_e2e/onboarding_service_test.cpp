// The onboarding screens through the real bridge and core against the test
// service, which runs as a process of its own: a new number registers at once, a
// number with an account gets a code, a PIN-protected one asks for its PIN after
// the code, and a forgotten PIN waits on the recovery page for the account's other
// device to approve.

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QQuickItem>
#include <QTemporaryDir>

#include "app.h"
#include "harness/demo_scope.h"
#include "shell/preferences_provider.h"
#include "shell/settings.h"
#include "shell/shared_preferences.h"
#include "data/account/secure_storage.h"
#include "data/account/account_state.h"
#include "data/router.h"
#include "features/onboarding/onboarding_services.h"
#include "harness/qt_harness.h"
#include "harness/service_process.h"
#include "harness/test_profile.h"
#include "main.h"

namespace orlind::app::onboarding {
namespace {

using orlind::testing::QmlHarness;

#ifdef ORLIND_E2E_SERVICE
// The test service as a child process.
class Service : public orlind::testing::ServiceProcess {
 public:
  explicit Service(const QStringList& phones)
      : ServiceProcess(QStringLiteral(ORLIND_E2E_SERVICE), phones), httpUrl(value("http")) {}
  const QString httpUrl;
};
#endif

class OnboardingService : public ::testing::Test {
 protected:
  void SetUp() override {
#ifndef ORLIND_E2E_SERVICE
    GTEST_SKIP() << "no test service in this build";
#else
    qputenv("ORLIND_CORE_DIR", REAL_CORE_DIR);
    // A signed-in app opens its messenger in the data folder: the test's, not the person's.
    qputenv("XDG_DATA_HOME", QFile::encodeName(_dir.path()));
    ASSERT_TRUE(_service.ready());
    _prefs = orlind::testing::openTestPreferences(_dir);
    _prefs->setBool("onboarded", _startAt != "/welcome");
    if (_startAt == "/welcome") _prefs->setBool("permissions_intro_pending", true);
    _prefs->setString("server_url", _service.httpUrl);
    usePreferences(_scope, _prefs);
    _scope.overrideWith<SecureStorage>(secureStorageProvider, [](ProviderScope&) {
      return std::make_unique<SecureStorage>(std::make_unique<MemoryKeychain>());
    });
    _harness = std::make_unique<QmlHarness>();
    installRootView(*_harness->window()->engine(), _scope);
    _harness->window()->resize(480, 800);
    _scope.read(routerProvider).go(_startAt == "/welcome" ? "/chats" : _startAt);
    ASSERT_TRUE(_harness->loadUrl(kRootViewUrl)) << _harness->error().toStdString();
#endif
  }
  void TearDown() override {
    _harness.reset();
    _scope.disposeAll();
    SharedPreferences::resetForTests();
    qunsetenv("XDG_DATA_HOME");
  }
  QQuickItem* item(const QString& name) {
    return _harness->find(name);
  }
  bool shows(const QString& name, std::chrono::milliseconds bound = std::chrono::seconds(5)) {
    return QmlHarness::waitFor(
        [&] {
          QQuickItem* i = item(name);
          return i && i->isVisible() && i->width() > 0;
        },
        bound);
  }
  void click(const QString& name) {
    ASSERT_TRUE(shows(name)) << name.toStdString();
    QQuickItem* target = item(name);
    QPointF last(-1, -1);
    int still = 0;
    ASSERT_TRUE(QmlHarness::waitFor([&] {
      const QPointF at = target->mapToScene(QPointF(0, 0));
      still = at == last ? still + 1 : 0;
      last = at;
      return still >= 5;
    }));
    _harness->click(target);
  }
  void type(const QString& field, const QString& text) {
    click(field);
    _harness->pressKey(Qt::Key_A, Qt::ControlModifier);
    _harness->typeText(text);
  }
  bool at(const QString& location, std::chrono::milliseconds bound = std::chrono::seconds(60)) {
    return QmlHarness::waitFor([&] { return _scope.read(routerProvider).location() == location; },
                               bound);
  }
  QString where() { return _scope.read(routerProvider).location(); }
  QString textOf(const QString& name) {
    QQuickItem* i = item(name);
    return i ? i->property("text").toString() : QString();
  }
  bool textIs(const QString& name, const QString& text) {
    return QmlHarness::waitFor([&] { return textOf(name) == text; }, std::chrono::seconds(60));
  }
  bool png(const QString& name, const QStringList& controls) {
    return _harness->saveCheckedPng("onboarding_service_" + name, controls);
  }
#ifdef ORLIND_E2E_SERVICE
  // The code the service last sent to the number ("" when none).
  QString codeOf(const QString& phone) {
    const auto line = _service.ask("code " + phone);
    return line && line->startsWith("code ") ? line->mid(5) : QString();
  }
#endif
  // From the phone page to the code page: the number has an account, so a code is asked for.
  void submitNumberWithAnAccount(const QString& typed) {
    ASSERT_TRUE(shows("phone-field"));
    type("phone-field", typed);
    click("phone-submit");
    ASSERT_TRUE(at("/register/code")) << where().toStdString();
    ASSERT_TRUE(shows("code-resend-in", std::chrono::seconds(60)));
  }

  QString _startAt = "/register/phone";
#ifdef ORLIND_E2E_SERVICE
  // Three accounts, each with a device of its own: 7101 plain, 7102 and 7103 get a PIN.
  Service _service{{QStringLiteral("+15550007101"), QStringLiteral("+15550007102"),
                    QStringLiteral("+15550007103")}};
#endif
  QTemporaryDir _dir;
  std::shared_ptr<SharedPreferences> _prefs;
  orlind::testing::DemoScope _scope;
  std::unique_ptr<QmlHarness> _harness;
};

TEST_F(OnboardingService, ANewNumberRegistersAtOnce) {
  ASSERT_TRUE(shows("phone-field"));
  type("phone-field", "+1 555 000 7199");
  click("phone-submit");
  // A new account sets up its profile next.
  ASSERT_TRUE(at("/profile-setup")) << _scope.read(routerProvider).location().toStdString();
  auto& account = _scope.read(accountProvider);
  ASSERT_TRUE(account.signedIn());
  EXPECT_EQ(account.account()->phone, "+15550007199");
}

// The code page on a number with an account: a code asked for again, then typed.
TEST_F(OnboardingService, TheCodeTheServiceSentSignsInAndAWrongOneIsRefused) {
  auto& s = _scope.read(onboardingServicesProvider);
  s.pendingCode.set(PendingCode{"+15550007101", 0});
  _scope.read(routerProvider).go("/register/code");
  click("code-resend");
  ASSERT_TRUE(shows("code-resend-in", std::chrono::seconds(60)));
#ifdef ORLIND_E2E_SERVICE
  const auto code = _service.ask("code +15550007101");
  ASSERT_TRUE(code && code->startsWith("code ")) << (code ? code->toStdString() : "no answer");
  type("code-field", "000000");
  ASSERT_TRUE(QmlHarness::waitFor(
      [&] {
        return item("code-error")->property("text").toString() ==
               "Wrong or expired code. Check it or ask for a new one.";
      },
      std::chrono::seconds(60)))
      << item("code-error")->property("text").toString().toStdString();
  EXPECT_FALSE(_scope.read(accountProvider).signedIn());
  EXPECT_TRUE(_harness->saveCheckedPng("onboarding_service_wrong_code", {"code-error", "code-field"}));
  type("code-field", code->mid(5));
#endif
  // An existing account on a new computer: the backup restore comes next.
  ASSERT_TRUE(at("/restore"));
  auto& account = _scope.read(accountProvider);
  ASSERT_TRUE(account.signedIn());
  EXPECT_EQ(account.account()->phone, "+15550007101");
}

class OnboardingServiceFromWelcome : public OnboardingService {
 protected:
  OnboardingServiceFromWelcome() { _startAt = "/welcome"; }
};

// A person with an account on a phone: welcome, register start, number, code, then past
// the restore and the permissions to the chat list. The number alone does not sign in.
TEST_F(OnboardingServiceFromWelcome, FromWelcomeToTheChatListByNumberAndCode) {
  ASSERT_TRUE(at("/welcome"));
  ASSERT_TRUE(shows("welcome-continue"));
  EXPECT_TRUE(png("welcome", {"welcome-logo", "welcome-title", "welcome-continue", "welcome-terms",
                              "welcome-language"}));
  click("welcome-continue");
  ASSERT_TRUE(at("/register"));
  ASSERT_TRUE(shows("start-register"));
  EXPECT_TRUE(png("register_start", {"start-title", "start-link", "start-register"}));
  click("start-register");
  ASSERT_TRUE(at("/register/phone"));
  ASSERT_TRUE(shows("phone-field"));
  type("phone-field", "+1 555 000 7101");
  EXPECT_TRUE(png("phone", {"phone-field", "phone-submit", "desktop-register-warning"}));
  click("phone-submit");

  ASSERT_TRUE(at("/register/code")) << where().toStdString();
  ASSERT_TRUE(shows("code-resend-in", std::chrono::seconds(60)));
  EXPECT_FALSE(_scope.read(accountProvider).signedIn());
  EXPECT_TRUE(png("code", {"code-field", "code-submit", "code-resend-in", "code-safety-note"}));
  // What the restore from the contacts is marked with when the restore page comes up,
  // before this device's messenger has opened.
  QString restoreKey;
  std::optional<bool> markedAtRestore;
  QObject::connect(&_scope.read(routerProvider), &AppRouter::locationChanged, [&] {
    const auto account = _scope.read(accountProvider).account();
    if (!restoreKey.isEmpty() || where() != "/restore" || !account) return;
    restoreKey = restorePendingKey(account->userId, account->deviceId);
    markedAtRestore = _prefs->getBool(restoreKey);
  });
#ifdef ORLIND_E2E_SERVICE
  const QString code = codeOf("+15550007101");
  ASSERT_EQ(code.size(), 6) << code.toStdString();
  type("code-field", code);  // the sixth digit confirms by itself
#endif
  // An existing account on a new computer: its backup restore comes next. That page
  // belongs to the backup screens; leaving it without a restore clears the flag.
  ASSERT_TRUE(at("/restore")) << where().toStdString();
  ASSERT_TRUE(_scope.read(accountProvider).signedIn());
  // The contacts are asked too: the mark was there, and goes once the opened messenger
  // has started that restore.
  EXPECT_EQ(markedAtRestore, std::optional<bool>(true)) << restoreKey.toStdString();
  EXPECT_TRUE(QmlHarness::waitFor([&] { return !_prefs->getBool(restoreKey).has_value(); },
                                  std::chrono::seconds(60)))
      << "the restore from the contacts did not start";
  _scope.read(onboardingServicesProvider).restorePending.set(false);

  // No restore brought the profile back: the person is asked for a name, which may wait.
  ASSERT_TRUE(at("/profile-setup")) << where().toStdString();
  ASSERT_TRUE(shows("profile-skip"));
  click("profile-skip");
  ASSERT_TRUE(at("/permissions")) << where().toStdString();
  ASSERT_TRUE(shows("permissions-allow"));
  EXPECT_TRUE(png("permissions", {"permissions-allow"}));
  click("permissions-allow");
  ASSERT_TRUE(at("/chats")) << where().toStdString();
  ASSERT_TRUE(shows("chat-list-app-bar"));
  EXPECT_TRUE(png("chats", {"chat-list-app-bar"}));
  EXPECT_EQ(_scope.read(accountProvider).account()->phone, "+15550007101");
  EXPECT_FALSE(_scope.read(onboardingServicesProvider).pendingCode.value().has_value());
}

#ifdef ORLIND_E2E_SERVICE
// The PIN comes after the code; a wrong one is counted down by the service, and the same
// code with the right PIN signs in.
TEST_F(OnboardingService, APinProtectedNumberAsksForThePinAfterTheCode) {
  ASSERT_EQ(_service.ask("pin +15550007102 2468"), "ok");
  submitNumberWithAnAccount("+1 555 000 7102");
  type("code-field", codeOf("+15550007102"));
  ASSERT_TRUE(shows("login-pin-field", std::chrono::seconds(60)));
  EXPECT_TRUE(shows("login-pin-text"));
  EXPECT_TRUE(shows("login-forgot-pin"));
  EXPECT_EQ(textOf("code-error"), "");
  EXPECT_FALSE(_scope.read(accountProvider).signedIn());

  type("login-pin-field-input", "1111");
  _harness->pressKey(Qt::Key_Return);
  ASSERT_TRUE(textIs("login-pin-field-error", "Wrong PIN. 4 more tries before a pause."))
      << textOf("login-pin-field-error").toStdString();
  EXPECT_EQ(textOf("login-pin-field-input"), "");  // cleared for the next try
  EXPECT_FALSE(_scope.read(accountProvider).signedIn());
  EXPECT_TRUE(png("wrong_pin", {"login-pin-field", "login-pin-field-error", "code-submit",
                                "login-forgot-pin"}));

  type("login-pin-field-input", "2468");
  click("code-submit");
  ASSERT_TRUE(at("/restore")) << where().toStdString();
  ASSERT_TRUE(_scope.read(accountProvider).signedIn());
  EXPECT_EQ(_scope.read(accountProvider).account()->phone, "+15550007102");
}

// A forgotten PIN turns into a sign-in approval: the recovery page waits until the
// account's other device grants it, then signs in by itself.
TEST_F(OnboardingService, AForgottenPinWaitsOnTheRecoveryPageUntilTheOtherDeviceApproves) {
  ASSERT_EQ(_service.ask("pin +15550007103 2468"), "ok");
  submitNumberWithAnAccount("+1 555 000 7103");
  type("code-field", codeOf("+15550007103"));
  click("login-forgot-pin");
  ASSERT_TRUE(at("/register/recovery")) << where().toStdString();
  ASSERT_TRUE(shows("login-approval-waiting", std::chrono::seconds(60)));
  EXPECT_TRUE(png("approval_waiting", {"login-approval-waiting", "g1-recovery-forget"}));
  EXPECT_FALSE(_scope.read(accountProvider).signedIn());

  EXPECT_EQ(_service.ask("approve +15550007103"), "approved 1");
  ASSERT_TRUE(at("/restore")) << where().toStdString();
  ASSERT_TRUE(_scope.read(accountProvider).signedIn());
  EXPECT_EQ(_scope.read(accountProvider).account()->phone, "+15550007103");
  // The request has ended: a second approval finds nothing left to grant.
  EXPECT_EQ(_service.ask("approve +15550007103"), "approved 0");
}
#endif

}  // namespace
}  // namespace orlind::app::onboarding
