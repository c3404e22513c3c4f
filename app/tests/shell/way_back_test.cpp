// Every page of the route table inside the shell can be left: a tab's root shows the tab
// bar, every other page a visible back control that Escape presses, in the narrow layout
// where a page covers the tab bar.

#include <gtest/gtest.h>

#include <QQmlEngine>
#include <QTemporaryDir>
#include <QTest>
#include <functional>

#include "app.h"
#include "harness/demo_scope.h"
#include "shell/layout.h"
#include "shell/shared_preferences.h"
#include "data/messaging/chat_state.h"
#include "demo/fake_messaging_repository.h"
#include "data/messaging/messaging_providers.h"
#include "data/router.h"
#include "harness/qt_harness.h"
#include "harness/test_profile.h"
#include "main.h"

namespace orlind::app {
namespace {

using orlind::testing::QmlHarness;
const QString kDemo = FakeMessagingRepository::kDemoUserId;

const QStringList kComposerPages{"ChatPage", "TopicChatPage"};

QString sectionRoot(const QString& location) {
  const QString section = location.section('/', 1, 1);
  return section == u"chats" || section.isEmpty() ? QStringLiteral("/chats") : "/" + section;
}

class WayBack : public ::testing::Test {
 protected:
  void SetUp() override {
    _prefs = orlind::testing::signedInProfile(_dir, _scope);
    _scope.overrideWith<MessagingRepositoryHolder>(messagingRepositoryProvider,
                                                   demoMessagingRepositoryHolder);
    _harness = std::make_unique<QmlHarness>();
    installRootView(*_harness->window()->engine(), _scope);
    _harness->window()->resize(600, 760);
  }
  void TearDown() override {
    _harness.reset();
    _scope.disposeAll();
    SharedPreferences::resetForTests();
  }
  AppRouter& router() { return _scope.read(routerProvider); }

  // The visible way back (a back button, or a control whose name ends in "back"), if any.
  QQuickItem* visibleBack() const {
    QQuickItem* found = nullptr;
    std::function<void(QQuickItem*)> walk = [&](QQuickItem* i) {
      if (found || !i->isVisible()) return;
      const QString name = i->objectName();
      const bool back =
          name.endsWith(QLatin1String("-back")) ||
          QString(i->metaObject()->className()).startsWith(QLatin1String("BackButton"));
      if (back && i->width() > 0 && i->isEnabled()) {
        found = i;
        return;
      }
      for (QQuickItem* c : i->childItems()) walk(c);
    };
    walk(_harness->window()->contentItem());
    return found;
  }

  QStringList backs() const {
    QStringList out;
    std::function<void(QQuickItem*)> walk = [&](QQuickItem* i) {
      if (!i->isVisible()) return;
      if (i->objectName().endsWith(QLatin1String("-back"))) out << i->objectName();
      for (QQuickItem* c : i->childItems()) walk(c);
    };
    walk(_harness->window()->contentItem());
    return out;
  }
  QTemporaryDir _dir;
  std::shared_ptr<SharedPreferences> _prefs;
  orlind::testing::DemoScope _scope;
  std::unique_ptr<QmlHarness> _harness;
};

TEST_F(WayBack, EveryShellPageHasItsTabBarOrABackThatEscapePresses) {
  router().go("/chats");
  ASSERT_TRUE(_harness->loadUrl(kRootViewUrl)) << _harness->error().toStdString();
  ASSERT_TRUE(QmlHarness::waitFor([&] { return router().narrowShell(); }));
  // Keys go to the window a person works in.
  _harness->window()->requestActivate();
  ASSERT_TRUE(QTest::qWaitForWindowActive(_harness->window()));
  int pagesSeen = 0;
  for (const RouteDef& route : routeTable()) {
    if (route.screen.isEmpty() || !route.inShell) continue;
    QString location = route.pattern;
    location.replace(":id", kDemo);
    SCOPED_TRACE(location.toStdString());
    // Each page is reached from its section's root, as a person gets there.
    router().go(sectionRoot(location));
    router().go(location);
    auto tabBar = [&] {
      QQuickItem* bar = _harness->find("tab-bar");
      return bar && bar->isVisible();
    };
    QQuickItem* back = nullptr;
    const bool settled = QmlHarness::waitFor([&] {
      return router().location() != location ||
             (showsTabBar(location) ? tabBar() : (back = visibleBack()) != nullptr);
    });
    // A page with nothing to show for the demo chat sends the router on: nothing to leave.
    if (router().location() != location) continue;
    ++pagesSeen;
    EXPECT_TRUE(settled) << route.screen.toStdString()
                         << " shows neither its tab bar nor a way back";
    // In a conversation Escape belongs to the composer first (it drops a reply or an edit):
    // its arrow is the way back.
    if (!settled || showsTabBar(location) || kComposerPages.contains(route.screen)) continue;
    _harness->pressKey(Qt::Key_Escape);
    EXPECT_TRUE(QmlHarness::waitFor([&] { return router().location() != location; }))
        << "Escape stays on " << route.screen.toStdString() << " ("
        << backs().join(",").toStdString() << ")";
  }
  EXPECT_GT(pagesSeen, 20);
}

// The secretary's chat, opened from the chat list, goes back to it by its arrow and by Escape.
TEST_F(WayBack, TheSecretaryChatGoesBackToTheChatListByItsArrowAndByEscape) {
  router().go("/chats");
  ASSERT_TRUE(_harness->loadUrl(kRootViewUrl)) << _harness->error().toStdString();
  _harness->window()->requestActivate();
  ASSERT_TRUE(QTest::qWaitForWindowActive(_harness->window()));
  router().go("/chats/secretary");
  QQuickItem* back = nullptr;
  ASSERT_TRUE(QmlHarness::waitFor([&] {
    back = _harness->find("secretary-home-back");
    return back && back->isVisible() && back->width() > 0;
  }));
  _harness->pressKey(Qt::Key_Escape);
  EXPECT_TRUE(QmlHarness::waitFor([&] { return router().location() == "/chats"; })) << "esc first";
  router().push("/chats/secretary");
  ASSERT_TRUE(QmlHarness::waitFor([&] {
    back = _harness->find("secretary-home-back");
    return back && back->isVisible() && back->width() > 0;
  }));
  _harness->click(back);
  EXPECT_TRUE(QmlHarness::waitFor([&] { return router().location() == "/chats"; }));
  router().push("/chats/secretary");
  ASSERT_TRUE(QmlHarness::waitFor([&] {
    back = _harness->find("secretary-home-back");
    return back && back->isVisible() && back->width() > 0;
  }));
  _harness->pressKey(Qt::Key_Escape);
  EXPECT_TRUE(QmlHarness::waitFor([&] { return router().location() == "/chats"; }));
}

}  // namespace
}  // namespace orlind::app
