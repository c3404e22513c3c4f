#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <QTest>

#include "chat_page_fixture.h"
#include "demo_root_view.h"
#include "features/chat_list/chat_folders.h"
#include "features/chat_list/chat_list_wiring.h"
#include "features/chat_list/close_people.h"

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
  // Ids of any characters are written so that they read back.
  const QString odd = QString::fromUtf8("a\\b\n\t\x01/\u00e9\U0001F600");
  countChatOpen(*prefs, odd);
  countChatOpen(*prefs, odd);
  EXPECT_EQ(chatOpenCounts(*prefs), (QHash<QString, int>{{odd, 2}, {"x\"y", 1}}));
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

// The strip skips the list's changes that cannot reach it; the changes that can still show.
class ClosePeopleFollow : public testing::ChatPageFixture {
 protected:
  QStringList tiles(ClosePeopleModel& model) {
    QStringList out;
    for (const ClosePersonTile& t : model.people()->rows()) out << t.chatId;
    return out;
  }
  int unread(ClosePeopleModel& model, const QString& chatId) {
    for (const ClosePersonTile& t : model.people()->rows())
      if (t.chatId == chatId) return t.unread;
    return -1;
  }
  void say(const QString& peer) {
    repo().receive(peer, "hi");
    step(1000);
  }
};

TEST_F(ClosePeopleFollow, ChangesThatReachTheStripShowOnIt) {
  for (const char* p : {"p1", "p2", "p3", "p4", "p5", "p6", "p7"}) say(p);
  ClosePeopleModel model(closePeoplePorts(_scope), _prefs);
  EXPECT_EQ(tiles(model), QStringList({"p7", "p6", "p5", "p4", "p3"}));

  say("p1");  // from below the strip to its front
  EXPECT_EQ(tiles(model), QStringList({"p1", "p7", "p6", "p5", "p4"}));
  say("p6");  // a tile moves
  EXPECT_EQ(tiles(model), QStringList({"p6", "p1", "p7", "p5", "p4"}));
  ASSERT_EQ(unread(model, "p5"), 1);
  repo().markRead("p5");  // a tile's badge
  testing::drain();
  EXPECT_EQ(unread(model, "p5"), 0);
  repo().markRead("p2");  // below the strip, and staying there
  testing::drain();
  EXPECT_EQ(tiles(model), QStringList({"p6", "p1", "p7", "p5", "p4"}));

  // Openings counted since the tiles were chosen count from the next change of any chat.
  countChatOpen(*_prefs, "p2");
  repo().markRead("p3");
  testing::drain();
  EXPECT_EQ(tiles(model), QStringList({"p2", "p6", "p1", "p7", "p5"}));
  // A pinned chat stands first, from wherever it was.
  repo().setChatFlags("p3", std::nullopt, std::nullopt, true);
  testing::drain();
  EXPECT_EQ(tiles(model), QStringList({"p3", "p2", "p6", "p1", "p7"}));

  // A strip not shown follows nothing, and reads what it missed when shown again.
  model.setActive(false);
  say("p4");
  EXPECT_EQ(tiles(model), QStringList({"p3", "p2", "p6", "p1", "p7"}));
  model.setActive(true);
  EXPECT_EQ(tiles(model), QStringList({"p3", "p2", "p4", "p6", "p1"}));
}

class ClosePeopleScreen : public testing::DemoRootView {
 protected:
  bool showing(const QString& name, bool yes = true) {
    return QmlHarness::waitFor([&] { return (shown(name) != nullptr) == yes; });
  }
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
  auto& tabs = _scope.read(chatTabStateProvider);
  tabs.select(tabs.folders()->add("Work", {"p1"}, 1000).tabId());
  ASSERT_NO_FATAL_FAILURE(load("/chats"));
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
    auto* c = _scope.read(chatListProvider).find("p3");
    return c && c->pinned;
  }));
  // Pinned, it leads the strip with its pin mark.
  EXPECT_TRUE(showing("close-pinned-p3"));
}

}  // namespace
}  // namespace orlind::app
