#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <QTest>

#include "app.h"
#include "chat_test_support.h"
#include "core/router.h"
#include "core/settings.h"
#include "core/shared_preferences.h"
#include "data/messaging/messaging_providers.h"
#include "features/chats/chat_folders.h"
#include "features/chats/chat_services.h"
#include "features/chats/close_people.h"
#include "harness/qt_harness.h"
#include "harness/test_profile.h"
#include "main.h"

namespace orlind::app {
namespace {

using orlind::testing::QmlHarness;

TEST(ClosePeopleCounts, StoredCountsReadAsWholeNumbersAndAnythingElseAsNone) {
  QTemporaryDir dir;
  auto prefs = orlind::testing::signedInProfile(dir);
  EXPECT_TRUE(chatOpenCounts(*prefs).isEmpty());  // no value yet
  const struct {
    const char* stored;
    QHash<QString, int> counts;
  } cases[] = {
      {R"({"a":2.9,"b":1})", {{"a", 2}, {"b", 1}}},
      {"{}", {}},
      {"not json", {}},
      {"[1,2]", {}},
      {R"("a")", {}},
      {R"({"a":2,"b":"3"})", {}},   // one value that is no number spoils the lot
      {R"({"a":2,"b":null})", {}},
      {R"({"a":1e300})", {}},
      {R"({"a":2,"a":5})", {{"a", 5}}},
  };
  for (const auto& c : cases) {
    prefs->setString(kClosePeoplePreference, c.stored);
    EXPECT_EQ(chatOpenCounts(*prefs), c.counts) << c.stored;
  }
  // An unreadable value is replaced at the next opening.
  prefs->setString(kClosePeoplePreference, "[oops");
  countChatOpen(*prefs, "x\"y");
  EXPECT_EQ(chatOpenCounts(*prefs), (QHash<QString, int>{{"x\"y", 1}}));
}

TEST(ClosePeopleCounts, FiftyHighestAreKeptHighestFirst) {
  QTemporaryDir dir;
  auto prefs = orlind::testing::signedInProfile(dir);
  countChatOpen(*prefs, "often");
  countChatOpen(*prefs, "often");
  for (int i = 0; i < 51; ++i) countChatOpen(*prefs, "c" + QString::number(i));
  const auto counts = chatOpenCounts(*prefs);
  EXPECT_EQ(counts.size(), kClosePeopleKept);
  EXPECT_EQ(counts.value("often"), 2);
  EXPECT_TRUE(prefs->getString(kClosePeoplePreference)->startsWith(R"({"often":2,)"));
}

ChatSummary person(const char* id, qint64 at, bool pinned = false) {
  ChatSummary c;
  c.id = id;
  c.lastAt = QDateTime::fromMSecsSinceEpoch(at);
  c.pinned = pinned;
  return c;
}

TEST(ClosePeopleChoice, PinnedThenMostOpenedThenNewestAndOnlyPeople) {
  ChatSummary group = person("g:1", 99), bot = person("bot", 99), archived = person("arch", 99);
  group.group = true;
  bot.bot = true;
  archived.archived = true;
  const std::vector<ChatSummary> chats{person("many", 1),    person("pinned", 0, true), group, bot,
                                       archived,             person("new", 50),         person("old", 10),
                                       person("mid", 20),    person("none", 0)};
  const QHash<QString, int> counts{{"many", 40}, {"g:1", 100}, {"bot", 100}, {"arch", 100}};
  QStringList got;
  for (const ChatSummary& c : closePeople(chats, counts)) got << c.id;
  EXPECT_EQ(got, QStringList({"pinned", "many", "new", "mid", "old"}));
  // No counts at all: the most recently active, pinned first.
  got.clear();
  for (const ChatSummary& c : closePeople(chats, {})) got << c.id;
  EXPECT_EQ(got, QStringList({"pinned", "new", "mid", "old", "many"}));
  EXPECT_EQ(closePeoplePerRow(559), 3);
  EXPECT_EQ(closePeoplePerRow(560), 5);
}

class ClosePeopleScreen : public ::testing::Test {
 protected:
  void SetUp() override {
    _prefs = orlind::testing::signedInProfile(_dir);
    _scope.overrideWith<MessagingRepositoryHolder>(messagingRepositoryProvider,
                                                   demoMessagingRepositoryHolder);
    _scope.overrideWith<MessagingClockHolder>(messagingClockProvider, [this](ProviderScope&) {
      return std::make_unique<MessagingClockHolder>(_clock);
    });
    _harness = std::make_unique<QmlHarness>();
    installRootView(*_harness->window()->engine(), _scope);
    _harness->window()->resize(900, 760);
  }
  void TearDown() override {
    _harness.reset();
    _scope.disposeAll();
    SharedPreferences::resetForTests();
  }
  FakeMessagingRepository& repo() {
    return static_cast<FakeMessagingRepository&>(_scope.read(messagingRepositoryProvider).repository());
  }
  static QQuickItem* shownIn(QQuickItem* item, const QString& name) {
    if (!item->isVisible()) return nullptr;
    if (item->objectName() == name && item->height() > 0) return item;
    for (QQuickItem* child : item->childItems()) {
      if (QQuickItem* hit = shownIn(child, name)) return hit;
    }
    return nullptr;
  }
  QQuickItem* shown(const QString& name) { return shownIn(_harness->window()->contentItem(), name); }
  bool showing(const QString& name, bool yes = true) {
    return QmlHarness::waitFor([&] { return (shown(name) != nullptr) == yes; });
  }
  void clickWhenStill(const QString& name) {
    QQuickItem* entry = nullptr;
    QPointF last(-1, -1);
    int still = 0;
    ASSERT_TRUE(QmlHarness::waitFor([&] {
      entry = shown(name);
      if (!entry) return false;
      const QPointF at = entry->mapToScene(QPointF(0, 0));
      const bool inside = QRectF(QPointF(0, 0), _harness->window()->size()).contains(at);
      still = at == last && inside ? still + 1 : 0;
      last = at;
      return still >= 5;
    })) << name.toStdString();
    _harness->click(entry);
  }
  void useTheme(const QString& mode) {
    _scope.read(settingsProvider).setThemeModeByName(mode);
    QColor last;
    ASSERT_TRUE(QmlHarness::waitFor([&] {
      QQuickItem* r = _harness->find("app-root");
      const QColor c = r ? r->property("color").value<QColor>() : QColor();
      const bool settled = c.isValid() && c == last && (mode == "dark" ? c.lightness() < 80 : c.lightness() > 180);
      last = c;
      return settled;
    }));
  }

  QTemporaryDir _dir;
  std::shared_ptr<SharedPreferences> _prefs;
  std::shared_ptr<ManualSimulationClock> _clock =
      std::make_shared<ManualSimulationClock>(QDateTime::fromMSecsSinceEpoch(1'800'000'000'000));
  ProviderScope _scope;
  std::unique_ptr<QmlHarness> _harness;
};

TEST_F(ClosePeopleScreen, SimpleModeShowsTheClosestPeopleAndTheirSheetPins) {
  for (const char* p : {"p1", "p2", "p3", "p4", "p5", "p6"}) repo().receive(p, "hi");
  for (int i = 0; i < 99; ++i) repo().receive("p2", "more");
  repo().setBot("p6", std::nullopt);
  repo().setChatFlags("p5", std::nullopt, true, std::nullopt);  // muted
  repo().markRead("p3");
  for (int i = 0; i < 3; ++i) countChatOpen(*_prefs, "p1");
  testing::drain();
  _scope.read(settingsProvider).setSimpleMode(true);
  auto& services = _scope.read(chatServicesProvider);
  services.selectChatTab(services.chatFolders()->add("Work", {"p1"}, 1000).tabId());
  _scope.read(routerProvider).go("/chats");
  ASSERT_TRUE(_harness->loadUrl(kRootViewUrl)) << _harness->error().toStdString();
  useTheme("light");

  ASSERT_TRUE(showing("close-people"));
  // Simple mode has no tabs: the list holds every chat even with a folder selected before.
  EXPECT_FALSE(shown("chat-folder-tabs"));
  EXPECT_TRUE(showing("chat-p4"));
  EXPECT_TRUE(showing("new-bot-big"));
  for (const char* p : {"p1", "p2", "p3", "p4", "p5"}) EXPECT_TRUE(showing(QString("close-") + p)) << p;
  EXPECT_FALSE(shown("close-p6"));  // a bot
  ASSERT_TRUE(showing("close-badge-p2"));
  EXPECT_EQ(shown("close-badge-p2")->childItems().front()->property("text").toString(), "99+");
  EXPECT_FALSE(shown("close-badge-p3"));  // nothing unread
  // The left pane is 360 wide: three tiles a row.
  EXPECT_LT(shown("close-p1")->mapToScene(QPointF(0, 0)).y(), shown("close-p4")->mapToScene(QPointF(0, 0)).y());
  EXPECT_TRUE(_harness->saveCheckedPng("close_people_light", {"close-p1", "close-badge-p2"}));
  useTheme("dark");
  EXPECT_TRUE(_harness->saveCheckedPng("close_people_dark", {"close-p1", "close-badge-p2"}));

  // A long press offers the chat and its pin; no call in this build.
  QQuickItem* tile = shown("close-p3");
  const QPoint at = tile->mapToScene(QPointF(tile->width() / 2, tile->height() / 2)).toPoint();
  QTest::mousePress(_harness->window(), Qt::LeftButton, {}, at);
  ASSERT_TRUE(showing("close-action-pin"));
  QTest::mouseRelease(_harness->window(), Qt::LeftButton, {}, at);
  EXPECT_TRUE(showing("close-action-open"));
  EXPECT_FALSE(shown("close-action-call"));
  clickWhenStill("close-action-pin");
  EXPECT_TRUE(QmlHarness::waitFor([&] {
    auto* c = _scope.read(chatServicesProvider).chats.find("p3");
    return c && c->pinned;
  }));
  // Pinned, it leads the strip with its pin mark.
  EXPECT_TRUE(showing("close-pinned-p3"));
}

}  // namespace
}  // namespace orlind::app
