#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QQmlEngine>
#include <QTemporaryDir>

#include "app.h"
#include "harness/demo_scope.h"
#include "chats/chat_test_support.h"
#include "shell/settings.h"
#include "shell/shared_preferences.h"
#include "data/messaging/chat_state.h"
#include "data/messaging/messaging_providers.h"
#include "data/router.h"
#include "design/design_types.h"
#include "design/orlind_theme.h"
#include "harness/image_checks.h"
#include "harness/qt_harness.h"
#include "harness/test_profile.h"
#include "main.h"

namespace orlind::app {
namespace {

using orlind::testing::QmlHarness;
namespace shots = orlind::testing;
const QString kDemo = FakeMessagingRepository::kDemoUserId;

// The root view on a signed-in profile and the demo repository with a manual clock.
class ThemeScreens : public ::testing::Test {
 protected:
  void SetUp() override {
    _prefs = orlind::testing::signedInProfile(_dir, _scope);
    // A plain colour behind the chats, so the conversation's background is one colour.
    _prefs->setString("appearance_wallpaper", R"({"id":"mint"})");
    // Signed in, but on the demo repository: these screens run without a core.
    _scope.overrideWith<MessagingRepositoryHolder>(messagingRepositoryProvider,
                                                   demoMessagingRepositoryHolder);
    _scope.overrideWith<MessagingClockHolder>(messagingClockProvider, [this](ProviderScope&) {
      return std::make_unique<MessagingClockHolder>(_clock);
    });
    _harness = std::make_unique<QmlHarness>();
  }
  void TearDown() override {
    _harness.reset();
    _scope.disposeAll();
    SharedPreferences::resetForTests();
  }
  QQmlEngine& engine() { return *_harness->window()->engine(); }
  OrlindTheme& theme() { return *designThemeOf(engine()); }
  AppRouter& router() { return _scope.read(routerProvider); }
  FakeMessagingRepository& repo() {
    return static_cast<FakeMessagingRepository&>(
        _scope.read(messagingRepositoryProvider).repository());
  }
  QQuickItem* item(const QString& name) { return _harness->find(name); }
  bool shows(const QString& name) {
    return QmlHarness::waitFor([&] {
      QQuickItem* i = item(name);
      return i && i->isVisible() && i->width() > 0;
    });
  }
  void resize(int width) {
    _harness->window()->resize(width, 700);
    ASSERT_TRUE(QmlHarness::waitFor([&] { return _harness->root()->width() == width; }));
  }
  // Chooses the mode and the direction, and waits for the theme's blend to end.
  void choose(bool dark, bool rtl) {
    auto& settings = _scope.read(settingsProvider);
    settings.setLanguage(QString(rtl ? "ar" : "en"));
    settings.setThemeModeByName(dark ? "dark" : "light");
    const QColor surface = QColor::fromRgba(theme().current().scheme.surface);
    ASSERT_TRUE(QmlHarness::waitFor(
        [&] { return item("app-root")->property("color").value<QColor>() == surface; }));
  }
  // The colour that covers most of the named item in the last picture.
  QRgb backgroundOf(const QString& name) {
    const QImage& shot = _harness->lastImage();
    return shots::dominantColour(shot, shots::imageRectOf(shot, item(name))).colour;
  }
  QRectF sceneRect(const QString& name) {
    QQuickItem* i = item(name);
    return i ? i->mapRectToScene(QRectF(0, 0, i->width(), i->height())) : QRectF();
  }

  QTemporaryDir _dir;
  std::shared_ptr<SharedPreferences> _prefs;
  std::shared_ptr<ManualSimulationClock> _clock =
      std::make_shared<ManualSimulationClock>(QDateTime::currentDateTime());
  orlind::testing::DemoScope _scope;
  std::unique_ptr<QmlHarness> _harness;
};

TEST_F(ThemeScreens, ShellChatListAndConversationTakeTheThemeInBothModesAndDirections) {
  if (qgetenv("ORLIND_TEST_REAL_DISPLAY") == "1") {
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");
  }
  installRootView(engine(), _scope);
  _harness->window()->resize(600, 700);
  router().go("/chats");
  ASSERT_TRUE(_harness->loadUrl(kRootViewUrl)) << _harness->error().toStdString();
  // An incoming message, then an outgoing one: the newest bubble has its tail at the
  // composer's end of the list, on the end side.
  const QString in = repo().receive(kDemo, "Hello there, how are you?").id;
  std::optional<QString> out;
  repo().sendText(kDemo, "Fine, thanks! And you?", std::nullopt, [&](auto r) {
    if (r) out = r->id;
  });
  testing::drain();
  ASSERT_TRUE(out.has_value());
  const QString inBubble = "bubble-" + in, outBubble = "bubble-" + *out;

  for (const bool rtl : {false, true}) {
    for (const bool dark : {false, true}) {
      const QString look = QString(dark ? "dark" : "light") + (rtl ? "_rtl" : "_ltr");
      SCOPED_TRACE(look.toStdString());
      choose(dark, rtl);
      const OrlindThemeData& t = theme().current();

      // The narrow shell: the chat list between the top bar and the tab bar.
      resize(600);
      router().go("/chats");
      ASSERT_TRUE(shows("chat-" + kDemo));
      ASSERT_TRUE(_harness->saveCheckedPng("theme_chat_list_" + look,
                                           {"tab-bar", "orlind-wordmark-rest", "chat-" + kDemo}));
      EXPECT_EQ(backgroundOf("chat-list"), t.scheme.surface);
      EXPECT_EQ(backgroundOf("tab-bar"), t.scheme.surface);
      EXPECT_EQ(backgroundOf("chat-list-app-bar"), t.tokens.appBarBackground);
      // The row's title stands beside the avatar, at the start edge's side of the row.
      EXPECT_EQ(sceneRect("chat-title-" + kDemo).left() > sceneRect("chat-" + kDemo).center().x(),
                rtl);

      // The conversation, narrow.
      router().go("/chats/" + kDemo);
      ASSERT_TRUE(shows(outBubble));
      ASSERT_TRUE(_harness->saveCheckedPng("theme_conversation_" + look,
                                           {inBubble, outBubble, "chat-title", "composer"}));
      // The chat's wallpaper in the theme's brightness shows through the message list.
      const QRgb mint = dark ? 0xFF0F231B : 0xFFD9F2E6;
      EXPECT_EQ(backgroundOf("chat-background"), mint);
      EXPECT_EQ(backgroundOf("chat-app-bar"), t.tokens.appBarBackground);
      const QRectF list = sceneRect("messages"), area = sceneRect("chat-background");
      for (const QString& b : {inBubble, outBubble}) {
        const QRectF r = sceneRect(b);
        EXPECT_GE(r.left(), list.left()) << b.toStdString();
        EXPECT_LE(r.right(), list.right()) << b.toStdString();
      }
      // The newest message keeps its distance from the composer.
      EXPECT_LE(sceneRect(outBubble).bottom(), area.bottom() - 8);
      // Outgoing at the end side, incoming at the start side.
      const double middle = list.center().x();
      EXPECT_EQ(sceneRect(outBubble).center().x() < middle, rtl);
      EXPECT_EQ(sceneRect(inBubble).center().x() > middle, rtl);

      // The wide shell: rail, chat list and the open conversation.
      resize(1100);
      ASSERT_TRUE(shows("nav-rail"));
      ASSERT_TRUE(shows(outBubble));
      ASSERT_TRUE(_harness->saveCheckedPng("theme_shell_wide_" + look,
                                           {"nav-rail", "orlind-wordmark-rest", outBubble}));
      EXPECT_EQ(backgroundOf("nav-rail"), t.tokens.railBackground);
      EXPECT_EQ(backgroundOf("chat-background"), mint);
      EXPECT_EQ(backgroundOf("chat-list"), t.scheme.surface);
    }
  }
}

// A profile kept in dark mode opens dark: the first frame does not blend in from light.
TEST_F(ThemeScreens, ADarkProfileOpensDarkAtOnce) {
  _scope.read(settingsProvider).setThemeModeByName("dark");
  installRootView(engine(), _scope);
  router().go("/chats");
  ASSERT_TRUE(_harness->loadUrl(kRootViewUrl)) << _harness->error().toStdString();
  const QRgb surface = theme().darkTheme().scheme.surface;
  EXPECT_EQ(item("app-root")->property("color").value<QColor>().rgba(), surface);
  EXPECT_EQ(theme().scheme()->surface().rgba(), surface);
  EXPECT_EQ(theme().tokens()->appBarBackground().rgba(), surface);
  // Later changes blend.
  EXPECT_EQ(theme().transitionMs(), 200);
}

// Every route of the table, and a location that matches none, shows a page in the
// theme's colours with something on it: a screen of this build or the page that says
// it is not here yet.
TEST_F(ThemeScreens, EveryRouteShowsAPageNeverABlankOne) {
  installRootView(engine(), _scope);
  _harness->window()->resize(600, 700);
  ASSERT_TRUE(_harness->loadText(R"(
import QtQuick
import Orlind.Shell
Item {
    id: walk
    property var page: ({})
    PageHost { objectName: "walk-host"; anchors.fill: parent; page: walk.page }
})")) << _harness->error().toStdString();
  QQuickItem* host = item("walk-host");
  ASSERT_NE(host, nullptr);
  QObject* loader = nullptr;
  for (QQuickItem* child : host->childItems()) {
    if (child->inherits("QQuickLoader")) loader = child;
  }
  ASSERT_NE(loader, nullptr);

  std::vector<QVariantMap> pages;
  for (const RouteDef& route : routeTable()) {
    if (route.screen.isEmpty()) continue;
    QString location = route.pattern;
    location.replace(":id", kDemo);
    const auto m = matchLocation(location);
    ASSERT_TRUE(m.has_value()) << location.toStdString();
    pages.push_back({{"screen", m->route->screen},
                     {"key", m->pageKey},
                     {"location", location},
                     {"args", m->args}});
  }
  router().go("/no/such/place");
  ASSERT_GT(router().pages()->count(), 0);
  pages.push_back(router().pages()->get(router().pages()->count() - 1));
  EXPECT_EQ(pages.back().value("screen").toString(), "NotFoundPage");

  theme().setTransitionMs(0);
  for (const bool dark : {false, true}) {
    theme().setDark(dark);
    for (const QVariantMap& page : pages) {
      const QString location = page.value("location").toString();
      SCOPED_TRACE(location.toStdString() + (dark ? " dark" : " light"));
      router().go(location);
      _harness->root()->setProperty("page", page);
      QQuickItem* shown = nullptr;
      // The host shows its loader's page, or a conversation page made ahead that it took.
      auto loaded = [&] {
        return QmlHarness::waitFor([&] {
          shown = loader->property("item").value<QQuickItem*>();
          bool ready = shown && loader->property("status").toInt() == 1;
          if (!shown) {
            shown = host->property("taken").value<QQuickItem*>();
            ready = shown != nullptr;
          }
          return ready && shown->width() > 0;
        });
      };
      ASSERT_TRUE(loaded());
      // A page that has nothing to show without its state (the code page with no code
      // pending) sends the router elsewhere as it opens: the walk follows it there.
      QCoreApplication::processEvents();
      const QVariantMap now = router().pages()->get(router().pages()->count() - 1);
      if (now.value("location").toString() != location) {
        _harness->root()->setProperty("page", now);
        ASSERT_TRUE(loaded());
      }
      const QImage shot = _harness->window()->grabWindow();
      EXPECT_TRUE(shots::isNotBlank(shot));
      EXPECT_TRUE(shots::showsItem(shot, shown));
      // A contact's page opens with the photo header, whose empty state (no photos, no avatar)
      // fills the top in the raised surface colour; a conversation shows its wallpaper (the
      // plain mint of SetUp); every other page is the surface.
      const QString screen = page.value("screen").toString();
      const QRgb want = screen == u"ContactProfilePage" ? theme().current().scheme.surfaceContainerHigh
                        : screen == u"ChatPage"         ? (dark ? 0xFF0F231B : 0xFFD9F2E6)
                                                        : theme().current().scheme.surface;
      EXPECT_EQ(shots::dominantColour(shot).colour, want);
      if (shown->property("unavailable").toBool()) {
        QQuickItem* where = item("unavailable-location");
        ASSERT_NE(where, nullptr);
        EXPECT_EQ(where->property("text").toString(), location);
      }
    }
  }
  EXPECT_TRUE(_harness->saveCheckedPng("route_not_found_dark", {"unavailable-text"}));
}

}  // namespace
}  // namespace orlind::app
