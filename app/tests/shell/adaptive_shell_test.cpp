/*
 * Runs the real root view in a test window and checks how its frame follows width, route, language
 * and theme. Each shell test opens the view at a width and a location, then drives it through the
 * router, the window, the mouse or a service read from the scope, and looks items up by object
 * name. What the view does on later event loop turns is awaited, the rest is checked at once.
 * Items made on demand are expected to be null before their first use. The last test checks the
 * text scale rules as plain functions, without a window.
 */
#include <gtest/gtest.h>

#include <QQmlEngine>
#include <QTemporaryDir>
#include <QTest>
#include <functional>
#include <tuple>
#include <vector>

#include "app.h"
#include "harness/demo_scope.h"
#include "shell/layout.h"
#include "shell/settings.h"
#include "shell/shared_preferences.h"
#include "data/messaging/messaging_providers.h"
#include "data/router.h"
#include "design/design_types.h"
#include "design/orlind_theme.h"
#include "call_host.h"
#include "features/profile/profile_page.h"
#include "features/safety/safety_screens.h"
#include "features/settings/account_security_alerts.h"
#include "harness/qt_harness.h"
#include "harness/test_profile.h"
#include "l10n/device_languages.h"
#include "main.h"

namespace orlind::app {
namespace {

// The whole root view on a signed-in, set-up profile in a temporary folder.
class ShellTest : public ::testing::Test {
 protected:
  // The profile fills the scope first and the repository is overridden after it, before anything
  // opens the root view and reads the provider.
  void SetUp() override {
    _prefs = orlind::testing::signedInProfile(_dir, _scope);
    // Signed in, but on the demo repository: these screens run without a core.
    _scope.overrideWith<MessagingRepositoryHolder>(messagingRepositoryProvider,
                                                   demoMessagingRepositoryHolder);
    _harness = std::make_unique<orlind::testing::QmlHarness>();
  }
  // The window goes first, since its items still use what the scope provides; the shared
  // preferences go last, when nothing in the scope is left to use them.
  void TearDown() override {
    _harness.reset();
    _scope.disposeAll();
    SharedPreferences::resetForTests();
  }
  // Width and location are set before the view loads, so its first layout is already the one under
  // test. Loaded at another width it could make the tab bar early, and the tests that expect it to
  // be missing at 1200 would fail.
  void open(int width, const QString& location) {
    installRootView(*_harness->window()->engine(), _scope);
    _harness->window()->resize(width, 700);
    router().go(location);
    ASSERT_TRUE(_harness->loadUrl(kRootViewUrl)) << _harness->error().toStdString();
    ASSERT_TRUE(orlind::testing::QmlHarness::waitFor(
        [&] { return _harness->root() && _harness->root()->width() == width; }));
  }
  AppRouter& router() { return _scope.read(routerProvider); }
  // Looks the item up afresh on each call and gives null while it is not made, so tests may call
  // it inside a wait.
  QQuickItem* item(const char* name) { return _harness->find(name); }

  QTemporaryDir _dir;
  std::shared_ptr<SharedPreferences> _prefs;
  orlind::testing::DemoScope _scope;
  std::unique_ptr<orlind::testing::QmlHarness> _harness;
};

TEST_F(ShellTest, BreakpointChoosesRailOrTabBar) {
  open(839, "/chats");
  EXPECT_TRUE(item("tab-bar")->isVisible());
  // Tab labels come from the catalogue.
  EXPECT_EQ(item("nav-chats")->property("label").toString(), "Chats");
  EXPECT_EQ(item("tab-bar")->height(), 52);
  EXPECT_FALSE(item("nav-rail")->isVisible());
  EXPECT_TRUE(router().narrowShell());
  EXPECT_TRUE(_harness->saveCheckedPng("shell_narrow_839", {"tab-bar", "orlind-wordmark-rest"}));

  // One pixel more crosses the breakpoint: 839 is still narrow and 840 is wide.
  _harness->window()->resize(840, 700);
  ASSERT_TRUE(orlind::testing::QmlHarness::waitFor([&] { return item("nav-rail")->isVisible(); }));
  EXPECT_EQ(item("nav-rail")->width(), 72);
  EXPECT_FALSE(router().narrowShell());
  EXPECT_TRUE(item("split-divider")->isVisible());
  EXPECT_TRUE(_harness->saveCheckedPng("shell_wide_840", {"nav-rail", "select-chat-pane"}));
}

TEST_F(ShellTest, TheTabBarIsMadeAtTheFirstNarrowLayoutAndKept) {
  open(1200, "/chats");
  EXPECT_TRUE(item("nav-rail")->isVisible());
  // Null, not just hidden: a window that starts wide has not made the bar yet. The breakpoint test
  // can ask a hidden rail for its visibility, but here such a call would go through a null
  // pointer.
  EXPECT_EQ(item("tab-bar"), nullptr);
  _harness->window()->resize(600, 700);
  ASSERT_TRUE(orlind::testing::QmlHarness::waitFor([&] { return item("tab-bar") && item("tab-bar")->isVisible(); }));
  QQuickItem* bar = item("tab-bar");
  EXPECT_EQ(bar->height(), 52);
  // Maps the bar's lower edge to the scene, which must meet the window's height of 700.
  EXPECT_EQ(bar->mapToScene(QPointF(0, bar->height())).y(), 700) << "at the window's foot";
  EXPECT_EQ(bar->width(), 600);
  _harness->window()->resize(1200, 700);
  ASSERT_TRUE(orlind::testing::QmlHarness::waitFor([&] { return item("nav-rail")->isVisible(); }));
  // The same pointer as before shows that the bar was kept and hidden, not destroyed and made
  // anew.
  EXPECT_EQ(item("tab-bar"), bar);
  EXPECT_FALSE(bar->isVisible());
}

// The messages over every screen are made at their first one: that first one shows as well
// as the next.
TEST_F(ShellTest, SnackBarsOverEveryScreenShowTheirFirstMessage) {
  open(1200, "/chats");
  QObject* root = _harness->root();
  for (const char* name : {"profile-saved-snack", "safety-snack", "security-snack", "permission-off"}) {
    EXPECT_EQ(root->findChild<QObject*>(name), nullptr) << name << " made before its first message";
  }
  // The text shown by the open snack bar named `name`, if any.
  auto shownText = [&](const QString& name) {
    // The text items of all snack bars share one object name, so a visible text is matched to its
    // bar by climbing its parents until one is called `name`.
    for (QQuickItem* t : root->findChildren<QQuickItem*>("snack-bar-text")) {
      if (!t->isVisible()) continue;
      for (QObject* o = t; o; o = o->parent()) {
        if (o->objectName() == name) return t->property("text").toString();
      }
    }
    return QString();
  };
  auto& safety = _scope.read(safetyScreenServicesProvider);
  auto& security = _scope.read(accountSecurityAlertsProvider);
  // `announceSaved` takes no text, so its entry ignores the argument and expects the same words
  // twice. The other two pass the text on, and their second message must replace the first.
  const struct {
    const char* snack;
    std::function<void(const QString&)> fire;
    QString first, second;
  } cases[] = {
      {"profile-saved-snack", [&](const QString&) { _scope.read(profileFormServicesProvider).announceSaved(); },
       "Profile saved", "Profile saved"},
      {"safety-snack", [&](const QString& t) { safety.showSnack(t); }, "Reported", "Blocked"},
      {"security-snack", [&](const QString& t) { security.announce(t); }, "Signed out", "Number changed"},
  };
  for (const auto& c : cases) {
    c.fire(c.first);
    EXPECT_TRUE(orlind::testing::QmlHarness::waitFor([&] { return shownText(c.snack) == c.first; })) << c.snack;
    c.fire(c.second);
    EXPECT_TRUE(orlind::testing::QmlHarness::waitFor([&] { return shownText(c.snack) == c.second; })) << c.snack;
    // Still one object after two messages: the bar made for the first is used again for the
    // second.
    EXPECT_EQ(root->findChildren<QObject*>(c.snack).size(), 1) << c.snack;
  }
}

// The call's question after a refusal for a changed security code is made at its first ask.
TEST_F(ShellTest, TheCallsTrustQuestionShowsAtEachAsk) {
  open(1200, "/chats");
  EXPECT_EQ(item("safety-send-confirm"), nullptr);
  auto& call = _scope.read(calls::callHostProvider);
  // The second name tells a fresh question from a stale one, as the title must now hold "Boris".
  for (const QString name : {"Anna", "Boris"}) {
    emit call.trustAsked("call", name);
    ASSERT_TRUE(orlind::testing::QmlHarness::waitFor([&] {
      QQuickItem* q = item("safety-send-confirm");
      return q && q->isVisible();
    })) << name.toStdString();
    EXPECT_TRUE(item("safety-send-title")->property("text").toString().contains(name));
    // Cancelling hides the question, so the next round's wait for it to be visible cannot be met
    // by this one.
    _harness->click(item("safety-send-cancel"));
    EXPECT_TRUE(orlind::testing::QmlHarness::waitFor([&] { return !item("safety-send-confirm")->isVisible(); }));
  }
}

TEST_F(ShellTest, DeeperScreensHideTheTabBarAndTabsNavigate) {
  open(600, "/chats/abc");
  // On a narrow window the bar exists on a deeper screen as well and is merely hidden there.
  EXPECT_FALSE(item("tab-bar")->isVisible());
  router().go("/settings");
  ASSERT_TRUE(orlind::testing::QmlHarness::waitFor([&] { return item("tab-bar")->isVisible(); }));
  _harness->click(item("nav-contacts"));
  EXPECT_EQ(router().location(), "/contacts");
  // Back on the root of another tab returns to the chat list, and no further.
  EXPECT_TRUE(router().back());
  EXPECT_EQ(router().location(), "/chats");
  // At the chat list there is nothing to go back to, and `back` says so by answering false.
  EXPECT_FALSE(router().back());
}

TEST_F(ShellTest, AnotherChatInTheSameSlotIsANewConversationPage) {
  open(600, "/chats/a");
  // Reads the chat from the arguments of the page now standing in the slot. A missing page gives
  // an empty string, so the waits below may run while pages are exchanged.
  auto chatOfPage = [&] {
    QQuickItem* page = item("chat-page");
    return page ? page->property("args").toMap().value("chatId").toString() : QString();
  };
  ASSERT_TRUE(orlind::testing::QmlHarness::waitFor([&] { return chatOfPage() == "a"; }));
  router().go("/chats/b");
  EXPECT_TRUE(orlind::testing::QmlHarness::waitFor([&] { return chatOfPage() == "b"; }));
}

// Split chats: an opened chat stands beside the list in place of the pane that asks for one, and
// back at the list the pane stands alone again, the chat gone, however often a chat is opened.
TEST_F(ShellTest, SplitChatsShowTheOpenedChatOrThePaneThatAsksForOne) {
  open(1200, "/chats");
  // Empty both when no chat page exists and when one exists but is hidden, so the test does not
  // depend on which of the two the view chooses.
  auto shownChat = [&] {
    QQuickItem* page = item("chat-page");
    return page && page->isVisible() ? page->property("args").toMap().value("chatId").toString() : QString();
  };
  auto paneShown = [&] {
    QQuickItem* pane = item("select-chat-pane");
    return pane && pane->isVisible();
  };
  // The second "a" opens a chat that was shown and closed before, which must work like the first
  // time.
  for (const QString chat : {"a", "b", "a"}) {
    router().go("/chats/" + chat);
    ASSERT_TRUE(orlind::testing::QmlHarness::waitFor([&] { return shownChat() == chat; })) << chat.toStdString();
    EXPECT_FALSE(paneShown()) << chat.toStdString();
    router().go("/chats");
    ASSERT_TRUE(orlind::testing::QmlHarness::waitFor(paneShown)) << chat.toStdString();
    EXPECT_EQ(shownChat(), "") << chat.toStdString();
  }
}

TEST_F(ShellTest, DividerDragStopsAtItsBoundsAndPersists) {
  _prefs->setDouble("appearance_chat_list_width", 600);  // shown within the bounds
  open(1200, "/chats");
  QQuickItem* divider = item("split-divider");
  ASSERT_NE(divider, nullptr);
  // The stored 600 lies above the upper bound, so the divider stands at 520.
  EXPECT_EQ(divider->x(), 520);

  // The mouse events need window coordinates, and the divider moves during the test, so its centre
  // is worked out at each call.
  auto centre = [&] {
    return divider->mapToScene(QPointF(divider->width() / 2, divider->height() / 2)).toPoint();
  };
  QWindow* w = _harness->window();
  QPoint start = centre();
  QTest::mousePress(w, Qt::LeftButton, Qt::NoModifier, start);
  // Moves in 25 steps of 20 pixels, each measured from the press point and not from the divider.
  // The full way would lead from 520 to 20, so the divider must stop at its lower bound, 280.
  for (int dx = -20; dx >= -500; dx -= 20) QTest::mouseMove(w, start + QPoint(dx, 0));
  QTest::mouseRelease(w, Qt::LeftButton, Qt::NoModifier, start + QPoint(-500, 0));
  EXPECT_EQ(divider->x(), 280);
  // The width stored is the bounded one, not the one the mouse asked for.
  EXPECT_EQ(_prefs->getDouble("appearance_chat_list_width"), 280);
  EXPECT_TRUE(_harness->saveCheckedPng("shell_split_min", {"chat-list-app-bar", "nav-rail"}));

  // A double click puts the divider back to 360 and stores that too. The centre is taken anew
  // because the drag has moved it.
  QTest::mouseDClick(w, Qt::LeftButton, Qt::NoModifier, centre());
  EXPECT_EQ(divider->x(), 360);
  EXPECT_EQ(_prefs->getDouble("appearance_chat_list_width"), 360);
}

TEST_F(ShellTest, LanguageSettingSwitchesTheCatalogueAndDirection) {
  open(600, "/chats");
  auto& app = _scope.read(orlindAppProvider);
  auto& settings = _scope.read(settingsProvider);
  settings.setLanguage(QString("ru"));
  EXPECT_EQ(app.localeName(), "ru");
  // No wait is needed: the label has changed by the time `setLanguage` returns.
  EXPECT_EQ(item("nav-chats")->property("label").toString(), "Чаты");
  settings.setLanguage(QString("ar"));
  EXPECT_TRUE(app.rightToLeft());
  EXPECT_TRUE(_harness->saveCheckedPng("shell_narrow_ar", {"tab-bar", "orlind-wordmark"}));
  settings.setThemeModeByName("dark");
  EXPECT_TRUE(app.dark());
  // The picture is taken once the theme's blend has reached the dark colours.
  const QColor darkSurface =
      QColor::fromRgba(designThemeOf(*_harness->window()->engine())->darkTheme().scheme.surface);
  ASSERT_TRUE(orlind::testing::QmlHarness::waitFor(
      [&] { return item("app-root")->property("color").value<QColor>() == darkSurface; }));
  EXPECT_TRUE(
      _harness->saveCheckedPng("shell_narrow_ar_dark", {"tab-bar", "orlind-wordmark-rest"}));
}

// A system language without a catalogue: the interface is English, left to right.
TEST_F(ShellTest, AnItalianSystemStartsInEnglish) {
  // The language variables as the system set them, given back when the test ends.
  struct Saved {
    std::vector<std::tuple<const char*, QByteArray, bool>> vars;
    // Clears all four variables, because a set LC_ALL, LC_MESSAGES or LANGUAGE would win over the
    // LANG given below. Whether each was set is kept apart from its value, since `qgetenv` gives
    // an empty array for an unset variable and an empty one alike.
    Saved() {
      for (const char* name : {"LANG", "LANGUAGE", "LC_ALL", "LC_MESSAGES"}) {
        vars.emplace_back(name, qgetenv(name), qEnvironmentVariableIsSet(name));
        qunsetenv(name);
      }
    }
    // Runs when the test body is left, also through a failed assertion, so later tests in the
    // process see the old variables.
    ~Saved() {
      for (const auto& [name, was, set] : vars) {
        if (set) qputenv(name, was);
        else qunsetenv(name);
      }
    }
  } saved;
  qputenv("LANG", "it_IT.UTF-8");
  // Makes sure that the system really asks for Italian; without this, English below would prove
  // nothing about the fallback.
  ASSERT_TRUE(devicePreferredLanguages().contains("it"));
  open(600, "/chats");
  auto& app = _scope.read(orlindAppProvider);
  EXPECT_EQ(app.localeName(), "en");
  EXPECT_FALSE(app.rightToLeft());
  EXPECT_EQ(item("nav-chats")->property("label").toString(), "Chats");
  EXPECT_TRUE(_harness->saveCheckedPng("shell_started_it_IT", {"tab-bar", "orlind-wordmark"}));
}

TEST(FrameRules, TextScaleAndLanguage) {
  EXPECT_DOUBLE_EQ(frameTextScale(1.0, 1.2, true), 1.56);
  EXPECT_DOUBLE_EQ(frameTextScale(1.0, 1.0, false), 1.0);
  // The screens of signing in and setting up hold a large scale at 1.2, a smaller one passes.
  struct Row {
    const char* screen;
    double frame;
    double shown;
  };
  // The limit works as a minimum and not as a fixed value: 1.56 comes down to 1.2, while 1.1 and
  // 0.85 stay as they are. It goes by the screen's name, so "ProfileSetupPage" is held but
  // "ProfileEditPage" and an empty name keep 1.6.
  for (const Row& r : {Row{"WelcomePage", 1.56, 1.2}, Row{"ProfileSetupPage", 1.6, 1.2},
                       Row{"BackupGivePage", 1.3, 1.2}, Row{"PhonePage", 1.1, 1.1},
                       Row{"PermissionsPage", 0.85, 0.85}, Row{"ChatListPage", 1.6, 1.6},
                       Row{"ProfileEditPage", 1.6, 1.6}, Row{"", 1.6, 1.6}}) {
    EXPECT_DOUBLE_EQ(screenTextScale(r.frame, r.screen), r.shown) << r.screen;
  }
  // A language added to or taken from the supported list has to change this count as well.
  EXPECT_EQ(OrlindApp::kSupportedLocales().size(), 14);
}

}  // namespace
}  // namespace orlind::app
