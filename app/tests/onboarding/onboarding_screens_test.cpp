#include <QQmlEngine>
#include <QQuickItem>
#include <QTest>

#include "app.h"
#include "features/onboarding/code_page_controller.h"
#include "harness/qt_harness.h"
#include "l10n/qstring_print.h"
#include "main.h"
#include "onboarding_fixture.h"
#include "shell/settings.h"

namespace orlind::app::onboarding {
namespace {

using orlind::testing::QmlHarness;

// The whole root view from a fresh profile, on the in-memory registration.
class OnboardingScreens : public testing::OnboardingFixture {
 protected:
  void SetUp() override {
    OnboardingFixture::SetUp();
    _harness = std::make_unique<QmlHarness>();
  }
  void TearDown() override {
    _harness.reset();
    OnboardingFixture::TearDown();
  }
  void open(const QString& location) {
    installRootView(*_harness->window()->engine(), _scope);
    _harness->window()->resize(480, 800);
    router().go(location);
    ASSERT_TRUE(_harness->loadUrl(kRootViewUrl)) << _harness->error().toStdString();
    ASSERT_TRUE(
        QmlHarness::waitFor([&] { return _harness->root() && _harness->root()->width() == 480; }));
  }
  QQuickItem* item(const QString& name) { return _harness->find(name); }
  bool shows(const QString& name) {
    return QmlHarness::waitFor([&] {
      QQuickItem* i = item(name);
      return i && i->isVisible() && i->width() > 0;
    });
  }
  bool gone(const QString& name) {
    return QmlHarness::waitFor([&] {
      QQuickItem* i = item(name);
      return !i || !i->isVisible();
    });
  }
  // Clicks once the control holds still (pages and sheets slide in).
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
    _harness->typeText(text);
  }
  // A popup by its objectName, and a control in its content or footer.
  // Pages are made by loaders, so a popup is the QObject child of an item, not of the root.
  QObject* popup(const QString& name) {
    std::function<QObject*(QQuickItem*)> look = [&](QQuickItem* i) -> QObject* {
      if (QObject* p = i->findChild<QObject*>(name, Qt::FindDirectChildrenOnly)) return p;
      for (QQuickItem* c : i->childItems()) {
        if (QObject* hit = look(c)) return hit;
      }
      return nullptr;
    };
    return look(_harness->window()->contentItem());
  }
  QQuickItem* popupItem(const QString& popupName, const QString& name) {
    QObject* p = popup(popupName);
    if (!p) return nullptr;

    std::function<QQuickItem*(QQuickItem*)> look = [&](QQuickItem* i) -> QQuickItem* {
      if (!i) return nullptr;
      if (i->objectName() == name) return i;
      for (QQuickItem* c : i->childItems()) {
        if (QQuickItem* hit = look(c)) return hit;
      }
      return nullptr;
    };
    for (const char* part : {"contentItem", "footer"}) {
      if (QQuickItem* hit = look(p->property(part).value<QQuickItem*>())) return hit;
    }
    return nullptr;
  }
  QString textOf(const QString& name) {
    QQuickItem* i = item(name);
    return i ? i->property("text").toString() : QString();
  }
  bool at(const QString& location) {
    return QmlHarness::waitFor([&] { return router().location() == location; });
  }
  void png(const QString& name) { EXPECT_TRUE(_harness->saveCheckedPng("onboarding_" + name)); }

  std::unique_ptr<QmlHarness> _harness;
};

TEST_F(OnboardingScreens, FromWelcomeToTheChatListByNumberAndCode) {
  _prefs->setBool("permissions_intro_pending", true);
  fake().numbers["+493012345678"] = {.sameDevice = true};
  open("/chats");
  ASSERT_TRUE(at("/welcome"));
  ASSERT_TRUE(shows("welcome-continue"));
  EXPECT_EQ(textOf("welcome-language"), "English");
  png("welcome");

  // The language sheet closed without a choice changes nothing.
  click("welcome-language");
  ASSERT_TRUE(shows("welcome-language-de"));
  png("welcome_languages");
  _harness->pressKey(Qt::Key_Escape);
  ASSERT_TRUE(gone("welcome-language-de"));
  EXPECT_FALSE(_prefs->contains("language"));

  click("welcome-terms");
  ASSERT_TRUE(
      QmlHarness::waitFor([&] { return popupItem("welcome-terms-dialog", "welcome-terms-ok"); }));
  ASSERT_TRUE(QmlHarness::waitFor(
      [&] { return popupItem("welcome-terms-dialog", "welcome-terms-ok")->isVisible(); }));
  png("welcome_terms");
  _harness->click(popupItem("welcome-terms-dialog", "welcome-terms-ok"));
  ASSERT_TRUE(QmlHarness::waitFor(
      [&] { return !popup("welcome-terms-dialog")->property("visible").toBool(); }));

  click("welcome-continue");
  ASSERT_TRUE(at("/register"));
  ASSERT_TRUE(shows("start-register"));
  png("register_start");
  click("start-register");
  ASSERT_TRUE(at("/register/phone"));
  ASSERT_TRUE(shows("phone-field"));
  EXPECT_EQ(textOf("phone-field"), "+49 ");  // the region's dialling code
  type("phone-field", "30 1234 5678");
  EXPECT_EQ(textOf("phone-field"), "+49 30 1234 5678");
  png("phone");
  click("phone-submit");

  // The number has an account: a code is asked for.
  ASSERT_TRUE(at("/register/code"));
  ASSERT_TRUE(shows("code-resend-in"));
  EXPECT_EQ(fake().codeRequests.size(), 1u);
  EXPECT_FALSE(item("code-resend")->isVisible());
  png("code");
  type("code-field", "123456");  // the sixth digit confirms by itself

  ASSERT_TRUE(at("/permissions"));
  ASSERT_TRUE(shows("permissions-allow"));
  png("permissions");
  click("permissions-allow");
  ASSERT_TRUE(at("/chats"));
  ASSERT_TRUE(shows("chat-list-app-bar"));
  png("chats");
  EXPECT_EQ(services().account.account()->phone, "+493012345678");
  EXPECT_EQ(_prefs->getBool("start_permissions_asked"), true);
  EXPECT_FALSE(_prefs->contains("permissions_intro_pending"));
  EXPECT_FALSE(services().pendingCode.value().has_value());
}

// The screens of a first start, from the welcome page to the chat list, lay out without a
// binding loop.
TEST_F(OnboardingScreens, TheFirstStartLaysOutWithoutABindingLoop) {
  orlind::testing::LoggedLines loops(QStringLiteral("Binding loop detected"));
  fake().numbers["+493012345678"] = {.sameDevice = true};
  open("/chats");
  ASSERT_TRUE(at("/welcome"));
  ASSERT_TRUE(shows("welcome-continue"));
  click("welcome-continue");
  ASSERT_TRUE(at("/register"));
  click("start-register");
  ASSERT_TRUE(at("/register/phone"));
  type("phone-field", "30 1234 5678");
  click("phone-submit");
  ASSERT_TRUE(at("/register/code"));
  type("code-field", "123456");
  ASSERT_TRUE(QmlHarness::waitFor([&] { return router().location() != "/register/code"; }));
  if (router().location() == "/permissions") click("permissions-allow");
  ASSERT_TRUE(at("/chats"));
  ASSERT_TRUE(shows("chat-list-app-bar"));
  EXPECT_TRUE(loops.lines().isEmpty()) << loops.lines().join('\n').toStdString();
}

// The welcome page and its language sheet, each name in its own script, log no font that
// could not shape a name.
TEST_F(OnboardingScreens, TheLanguageSheetDrawsEachNameWithoutAFontFault) {
  orlind::testing::LoggedLines faults(QStringLiteral("OpenType support missing"));
  open("/chats");
  ASSERT_TRUE(at("/welcome"));
  click("welcome-language");
  ASSERT_TRUE(shows("welcome-language-hi"));
  ASSERT_TRUE(shows("welcome-language-ar"));
  _harness->savePng("welcome_language_sheet");
  EXPECT_TRUE(faults.lines().isEmpty()) << faults.lines().join('\n').toStdString();
}

// The first page after the welcome step leads back to it, by its arrow and by Escape, so that
// the language and the terms can be had again; Start comes back to it.
TEST_F(OnboardingScreens, TheRegisterStartLeadsBackToTheWelcome) {
  open("/welcome");
  click("welcome-continue");
  ASSERT_TRUE(at("/register"));
  ASSERT_TRUE(shows("start-register"));
  png("register_start_back");
  click("start-back");
  ASSERT_TRUE(at("/welcome"));
  ASSERT_TRUE(shows("welcome-continue"));
  EXPECT_EQ(_prefs->getBool("onboarded"), false);

  click("welcome-continue");
  ASSERT_TRUE(at("/register"));
  ASSERT_TRUE(shows("start-register"));
  _harness->pressKey(Qt::Key_Escape);
  ASSERT_TRUE(at("/welcome"));
  ASSERT_TRUE(shows("welcome-continue"));
}

TEST_F(OnboardingScreens, PickingALanguageStoresItAndTheScreenFollows) {
  open("/welcome");
  click("welcome-language");
  click("welcome-language-de");
  ASSERT_TRUE(QmlHarness::waitFor([&] { return textOf("welcome-language") == "Deutsch"; }));
  EXPECT_EQ(_prefs->getString("language"), QString("de"));
  EXPECT_EQ(textOf("welcome-continue"), "Los geht's");
}

TEST_F(OnboardingScreens, WhileTheNumberIsSentThePageIsBusy) {
  onboarded();
  fake().holdReplies = true;
  open("/register/phone");
  ASSERT_TRUE(shows("phone-field"));
  type("phone-field", "30 1234 5678");
  _harness->pressKey(Qt::Key_Return);
  ASSERT_TRUE(QmlHarness::waitFor([&] { return fake().registered.size() == 1; }));
  EXPECT_FALSE(item("phone-submit")->isEnabled());
  EXPECT_FALSE(item("phone-field")->isEnabled());
  EXPECT_EQ(textOf("phone-submit"), "Signing up…");
  png("phone_busy");
  fake().holdReplies = false;
  fake().release();  // a new number: registered at once
  ASSERT_TRUE(at("/profile-setup"));
}

TEST_F(OnboardingScreens, AWrongCodeShowsItsError) {
  onboarded();
  pendingCode("+493012345678", 60);
  open("/register/code");
  ASSERT_TRUE(shows("code-field"));
  type("code-field", "000000");
  ASSERT_TRUE(shows("code-error"));
  EXPECT_EQ(textOf("code-error"), "Wrong or expired code. Check it or ask for a new one.");
  EXPECT_EQ(textOf("code-field"), "");
  png("code_wrong");
  EXPECT_EQ(router().location(), "/register/code");
}

// With the local service the run script started, no SMS goes out: the page says where the code
// is instead of that one was sent.
TEST_F(OnboardingScreens, TheCodePageSaysWhereTheLocalServiceKeepsTheCode) {
  const QByteArray log = "/home/me/.local/share/orlind-local-service/service.log";
  qputenv(kLocalServiceLogVariable, log);
  onboarded();
  pendingCode("+493012345678", 60);
  open("/register/code");
  ASSERT_TRUE(shows("code-sent-to"));
  EXPECT_EQ(textOf("code-sent-to"),
            "This local service sends no SMS: the code for +493012345678 is in its log, " + log);
  png("code_local_service");
  qunsetenv(kLocalServiceLogVariable);
}

TEST_F(OnboardingScreens, APinLockedNumberAsksForThePin) {
  onboarded();
  fake().numbers["+493012345678"] = {.pin = "2468", .sameDevice = true};
  pendingCode("+493012345678", 0);
  open("/register/code");
  ASSERT_TRUE(shows("code-resend"));
  type("code-field", "123456");
  ASSERT_TRUE(shows("login-pin-field"));
  EXPECT_TRUE(shows("login-pin-text"));
  EXPECT_TRUE(shows("login-forgot-pin"));
  EXPECT_TRUE(gone("code-resend"));  // no resend while the PIN is asked
  EXPECT_EQ(textOf("code-error"), "");
  type("login-pin-field-input", "1111");
  _harness->pressKey(Qt::Key_Return);
  ASSERT_TRUE(shows("login-pin-field-error"));
  EXPECT_EQ(textOf("login-pin-field-error"), "Wrong PIN. 2 more tries before a pause.");
  png("code_pin");
  type("login-pin-field-input", "2468");
  click("code-submit");
  ASSERT_TRUE(at("/chats"));
  EXPECT_TRUE(services().account.signedIn());
}

TEST_F(OnboardingScreens, ForgotPinWaitsForTheApprovalOnTheRecoveryPage) {
  onboarded();
  fake().numbers["+493012345678"] = {.pin = "2468"};
  // The live wait's checks fail for now: it pauses on the manual clock.
  for (int i = 0; i < 3; ++i) {
    AccountError e;
    e.kind = AccountErrorKind::network;
    fake().recoveryAnswers.push_back(std::unexpected(Failure::of(e)));
  }
  pendingCode("+493012345678", 60);
  open("/register/code");
  type("code-field", "123456");
  click("login-forgot-pin");
  ASSERT_TRUE(at("/register/recovery"));
  ASSERT_TRUE(shows("login-approval-waiting"));
  png("recovery_approval");
  click("g1-recovery-forget");
  ASSERT_TRUE(at("/register/phone"));
  EXPECT_FALSE(fake().storedTicket.has_value());
}

TEST_F(OnboardingScreens, ARecoveryTicketWaitsAndCompletes) {
  onboarded();
  fake().storedTicket = ticket(false);
  fake().recoveryAnswers = {RecoveryStatus{}};
  open("/register/phone");  // a stored ticket leads to the recovery page
  ASSERT_TRUE(at("/register/recovery"));
  ASSERT_TRUE(shows("g1-recovery-waiting"));
  ASSERT_TRUE(shows("g1-recovery-check"));
  EXPECT_EQ(fake().recoveryChecks.size(), 1u);  // checked at once
  png("recovery_waiting");
  fake().recoveryAnswers = {RecoveryStatus{
      RecoveryState::done, 0, FakeRegistration::credentialsFor("+493012345678", true, true)}};
  _clock->advance(60'000);  // the minute check
  ASSERT_TRUE(at("/chats"));
  EXPECT_TRUE(services().account.signedIn());
  EXPECT_FALSE(fake().storedTicket.has_value());
}

// The welcome screen in the languages of other scripts: Arabic mirrored, Hindi and Chinese
// in their own glyphs, each saved for a look.
class OnboardingLanguages : public OnboardingScreens,
                            public ::testing::WithParamInterface<const char*> {};

TEST_P(OnboardingLanguages, TheWelcomeScreenReadsInTheLanguageAndItsDirection) {
  const QString code = QString::fromLatin1(GetParam());
  _scope.read(settingsProvider).setLanguage(code);
  open("/welcome");
  ASSERT_TRUE(shows("welcome-continue"));
  ASSERT_TRUE(shows("welcome-title"));
  EXPECT_NE(textOf("welcome-title"), "Welcome to Orlind");
  EXPECT_TRUE(_harness->saveCheckedPng("onboarding_welcome_" + code,
                                       {"welcome-title", "welcome-continue", "welcome-language"}));
  // The language button stands at the end of the reading direction's line.
  QQuickItem* language = item("welcome-language");
  const double mid = language->mapToScene(QPointF(language->width() / 2, 0)).x();
  if (code == "ar")
    EXPECT_LT(mid, _harness->window()->width() / 2.0);
  else
    EXPECT_GT(mid, _harness->window()->width() / 2.0);

  // The terms dialog lives in the window's overlay and is mirrored with the screen; its
  // text, which begins with the product's name, reads from the right in Arabic too.
  click("welcome-terms");
  QQuickItem* ok = nullptr;
  ASSERT_TRUE(QmlHarness::waitFor([&] {
    ok = popupItem("welcome-terms-dialog", "welcome-terms-ok");
    return ok && ok->isVisible() && popup("welcome-terms-dialog")->property("opened").toBool();
  }));
  QQuickItem* terms = popupItem("welcome-terms-dialog", "welcome-terms-text");
  ASSERT_NE(terms, nullptr);
  QQuickItem* text = terms->findChild<QQuickItem*>("welcome-terms-body");
  ASSERT_NE(text, nullptr);
  const double okMid = ok->mapToScene(QPointF(ok->width() / 2, 0)).x();
  const double termsMid = terms->mapToScene(QPointF(terms->width() / 2, 0)).x();
  EXPECT_EQ(popup("welcome-terms-dialog")->property("mirrored").toBool(), code == "ar");
  if (code == "ar") {
    EXPECT_LT(okMid, termsMid);
    EXPECT_EQ(text->property("effectiveHorizontalAlignment").toInt(), int(Qt::AlignRight));
  } else {
    EXPECT_GT(okMid, termsMid);
    EXPECT_EQ(text->property("effectiveHorizontalAlignment").toInt(), int(Qt::AlignLeft));
  }
  EXPECT_TRUE(_harness->saveCheckedPng("onboarding_welcome_terms_" + code, {"welcome-terms-ok"}));
}

INSTANTIATE_TEST_SUITE_P(Scripts, OnboardingLanguages, ::testing::Values("ar", "hi", "zh"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           return std::string(info.param);
                         });

}  // namespace
}  // namespace orlind::app::onboarding
