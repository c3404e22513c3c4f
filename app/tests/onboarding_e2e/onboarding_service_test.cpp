// The onboarding screens through the real bridge and core against the test
// service, which runs as a process of its own: a number with an account gets a
// code, the code typed on the code page signs the computer in.

#include <gtest/gtest.h>

#include <QProcess>
#include <QQuickItem>
#include <QTemporaryDir>

#include "app.h"
#include "core/app_scope.h"
#include "core/router.h"
#include "core/shared_preferences.h"
#include "data/account/secure_storage.h"
#include "data/account_state.h"
#include "features/onboarding/onboarding_services.h"
#include "harness/qt_harness.h"
#include "harness/test_profile.h"
#include "main.h"

namespace orlind::app::onboarding {
namespace {

using orlind::testing::QmlHarness;

#ifdef ORLIND_E2E_SERVICE
// The test service as a child process, spoken to by lines; every read is bounded.
class Service {
 public:
  explicit Service(const QStringList& phones) {
    _process.start(QStringLiteral(ORLIND_E2E_SERVICE), phones);
    if (!_process.waitForStarted(30000)) return;
    while (auto line = readLine()) {
      const QStringList words = line->split(QLatin1Char(' '));
      if (words[0] == QLatin1String("http") && words.size() > 1) httpUrl = words[1];
      if (words[0] == QLatin1String("ready")) {
        _ready = true;
        return;
      }
    }
  }
  ~Service() {
    _process.closeWriteChannel();  // the service ends when its input closes
    if (!_process.waitForFinished(30000)) _process.kill();
  }
  bool ready() const { return _ready; }
  std::optional<QString> ask(const QString& command) {
    _process.write((command + QLatin1Char('\n')).toUtf8());
    return readLine();
  }
  QString httpUrl;

 private:
  std::optional<QString> readLine() {
    while (!_process.canReadLine()) {
      if (!_process.waitForReadyRead(60000)) return std::nullopt;
    }
    return QString::fromUtf8(_process.readLine()).trimmed();
  }
  QProcess _process;
  bool _ready = false;
};
#endif

class OnboardingService : public ::testing::Test {
 protected:
  void SetUp() override {
#ifndef ORLIND_E2E_SERVICE
    GTEST_SKIP() << "no test service in this build";
#else
    qputenv("ORLIND_CORE_DIR", REAL_CORE_DIR);
    ASSERT_TRUE(_service.ready());
    _prefs = orlind::testing::openTestPreferences(_dir);
    _prefs->setBool("onboarded", true);
    _prefs->setString("server_url", _service.httpUrl);
    AppScope::instance().setSharedPreferences(_prefs);
    _scope.overrideWith<SecureStorage>(secureStorageProvider, [](ProviderScope&) {
      return std::make_unique<SecureStorage>(std::make_unique<MemoryKeychain>());
    });
    _harness = std::make_unique<QmlHarness>();
    installRootView(*_harness->window()->engine(), _scope);
    _harness->window()->resize(480, 800);
    _scope.read(routerProvider).go("/register/phone");
    ASSERT_TRUE(_harness->loadUrl(kRootViewUrl)) << _harness->error().toStdString();
#endif
  }
  void TearDown() override {
    _harness.reset();
    _scope.disposeAll();
    SharedPreferences::resetForTests();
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

#ifdef ORLIND_E2E_SERVICE
  Service _service{{ QStringLiteral("+15550007101") }};
#endif
  QTemporaryDir _dir;
  std::shared_ptr<SharedPreferences> _prefs;
  ProviderScope _scope;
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

}  // namespace
}  // namespace orlind::app::onboarding
