// The chat list and the shell around it in the languages of other scripts: Arabic (right to
// left), Hindi and Chinese, each saved as a PNG under test-output/ for a look at the glyphs.
#include <gtest/gtest.h>

#include <QQmlContext>
#include <QQmlEngine>
#include <QTemporaryDir>

#include "app.h"
#include "harness/demo_scope.h"
#include "chat_test_support.h"
#include "shell/settings.h"
#include "shell/shared_preferences.h"
#include "data/messaging/messaging_providers.h"
#include "data/router.h"
#include "harness/qt_harness.h"
#include "harness/test_profile.h"
#include "main.h"

namespace orlind::app {
namespace {

using orlind::testing::QmlHarness;
const QString kDemo = FakeMessagingRepository::kDemoUserId;

struct LanguageCase {
  const char* code;
  bool rightToLeft;
  const char* chatsLabel;  // the navigation's "Chats" in this language
  const char* peerName;
  const char* lastText;
};

class ChatListLanguages : public ::testing::TestWithParam<LanguageCase> {
 protected:
  void SetUp() override {
    _prefs = orlind::testing::signedInProfile(_dir, _scope);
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
  void open(int width) {
    installRootView(*_harness->window()->engine(), _scope);
    _harness->window()->resize(width, 700);
    _scope.read(routerProvider).go("/chats");
    ASSERT_TRUE(_harness->loadUrl(kRootViewUrl)) << _harness->error().toStdString();
    ASSERT_TRUE(QmlHarness::waitFor(
        [&] { return _harness->root() && _harness->root()->width() == width; }));
  }
  FakeMessagingRepository& repo() {
    return static_cast<FakeMessagingRepository&>(
        _scope.read(messagingRepositoryProvider).repository());
  }
  QQuickItem* item(const QString& name) { return _harness->find(name); }
  bool shows(const QString& name) {
    return QmlHarness::waitFor([&] {
      QQuickItem* i = item(name);
      return i && i->isVisible();
    });
  }
  double sceneX(QQuickItem* i) { return i->mapToScene(QPointF(0, 0)).x(); }

  QTemporaryDir _dir;
  std::shared_ptr<SharedPreferences> _prefs;
  std::shared_ptr<ManualSimulationClock> _clock =
      std::make_shared<ManualSimulationClock>(QDateTime::currentDateTime());
  orlind::testing::DemoScope _scope;
  std::unique_ptr<QmlHarness> _harness;
};

// Wide (rail, list and an empty detail pane), empty and then with a chat whose name and last
// message are in the language's own script and two unread messages, and narrow (list and tab
// bar).
TEST_P(ChatListLanguages, ListAndShellInTheLanguageAndItsDirection) {
  const LanguageCase& c = GetParam();
  _scope.read(settingsProvider).setLanguage(QString::fromLatin1(c.code));
  open(1100);
  // The empty list first: its wrapped hint is the longest text on the screen.
  ASSERT_TRUE(shows("chat-list-empty"));
  EXPECT_TRUE(_harness->saveCheckedPng(QStringLiteral("chat_list_empty_%1").arg(c.code),
                                       {"chat-list-empty", "nav-rail"}));
  repo().setPeerName(kDemo, QString::fromUtf8(c.peerName));
  repo().receive(kDemo, QStringLiteral("Orlind 2.0 · 15:30"));
  repo().receive(kDemo, QString::fromUtf8(c.lastText));
  testing::drain();
  ASSERT_TRUE(shows("chat-" + kDemo));
  ASSERT_TRUE(shows("unread-" + kDemo));
  ASSERT_TRUE(QmlHarness::waitFor([&] {
    QQuickItem* t = item("subtitle-" + kDemo);
    return t && t->property("text").toString() == QString::fromUtf8(c.lastText);
  }));
  EXPECT_EQ(item("chat-title-" + kDemo)->property("text").toString(),
            QString::fromUtf8(c.peerName));
  EXPECT_EQ(item("nav-chats")->property("label").toString(), QString::fromUtf8(c.chatsLabel));

  // The rail sits at the reading start: the left edge, or the right one in Arabic; the chat's
  // title starts on the same side of its row.
  const double width = _harness->window()->width();
  QQuickItem* rail = item("nav-rail");
  ASSERT_TRUE(rail && rail->isVisible());
  QQuickItem* row = item("chat-" + kDemo);
  QQuickItem* title = item("chat-title-" + kDemo);
  const double titleMid = sceneX(title) + title->width() / 2 - sceneX(row);
  if (c.rightToLeft) {
    EXPECT_GT(sceneX(rail), width / 2) << c.code;
    EXPECT_GT(titleMid, row->width() / 2) << c.code;
  } else {
    EXPECT_EQ(sceneX(rail), 0) << c.code;
    EXPECT_LT(titleMid, row->width() / 2) << c.code;
  }
  EXPECT_TRUE(_harness->saveCheckedPng(QStringLiteral("chat_list_wide_%1").arg(c.code),
                                       {"chat-title-" + kDemo, "subtitle-" + kDemo, "nav-rail"}));

  _harness->window()->resize(420, 760);
  ASSERT_TRUE(QmlHarness::waitFor([&] { return _harness->root()->width() == 420; }));
  ASSERT_TRUE(shows("tab-bar"));
  ASSERT_TRUE(shows("chat-" + kDemo));
  EXPECT_TRUE(_harness->saveCheckedPng(QStringLiteral("chat_list_narrow_%1").arg(c.code),
                                       {"tab-bar", "chat-title-" + kDemo}));
}

INSTANTIATE_TEST_SUITE_P(
    Scripts, ChatListLanguages,
    ::testing::Values(LanguageCase{"ar", true, "الدردشات", "أمل الحسيني",
                                   "هل وصلت؟ أنا أنتظرك عند المدخل"},
                      LanguageCase{"hi", false, "चैट", "प्रिया शर्मा", "क्या तुम पहुँच गए? मैं गेट पर हूँ"},
                      LanguageCase{"zh", false, "聊天", "王小明", "你到了吗？我在门口等你"}),
    [](const ::testing::TestParamInfo<LanguageCase>& info) {
      return std::string(info.param.code);
    });

}  // namespace
}  // namespace orlind::app
