// The chat list's rows as one chat changes: that row alone is signalled, or moved to its place,
// and the rows stay what a fresh build of them gives. At the first load the start of the list
// shows first and the whole list comes in below it.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <functional>
#include <optional>
#include <utility>

#include "harness/session_scope.h"
#include "chat_test_support.h"
#include "data/messaging/chat_state.h"
#include "features/chat_list/chat_list_model.h"

namespace orlind::app {
namespace {

// A demo repository whose one-chat reads can be told what to answer.
class OneChatRepository : public FakeMessagingRepository {
 public:
  using FakeMessagingRepository::FakeMessagingRepository;
  void listedChat(const QString& chatId, Reply<std::optional<ChatSummary>> done) override {
    if (auto it = answers.constFind(chatId); it != answers.constEnd()) return done(std::optional(*it));
    FakeMessagingRepository::listedChat(chatId, std::move(done));
  }
  QHash<QString, ChatSummary> answers;
};

struct ListRows {
  std::shared_ptr<ManualSimulationClock> clock = std::make_shared<ManualSimulationClock>();
  OneChatRepository* repo = nullptr;
  MessagingRepositoryHolder holder{[this]() {
    auto r = std::make_unique<OneChatRepository>(clock);
    repo = r.get();
    return r;
  }};
  orlind::testing::SessionScope ports{holder};
  ChatListNotifier list{ports.session(), ports.port(chatListPortProvider)};
  DraftsNotifier drafts{ports.session()};

  // Chats "c0" (oldest) to "c{n-1}", one message each a second apart; "pin" pinned and oldest.
  void seed(int n) {
    repo->receive("pin", "pinned");
    repo->setChatFlags("pin", std::nullopt, std::nullopt, true);
    for (int i = 0; i < n; ++i) {
      clock->advance(1000);
      repo->receive(QStringLiteral("c%1").arg(i), "hi");
    }
    testing::drain();
  }
};

QStringList rowIds(const ChatListModel& m) {
  QStringList ids;
  for (int i = 0; i < m.rowCount(); ++i) ids << m.chatIdAt(i);
  return ids;
}

struct Spies {
  explicit Spies(ChatListModel& m)
      : changed(&m, &QAbstractItemModel::dataChanged),
        moved(&m, &QAbstractItemModel::rowsMoved),
        reset(&m, &QAbstractItemModel::modelReset),
        inserted(&m, &QAbstractItemModel::rowsInserted),
        removed(&m, &QAbstractItemModel::rowsRemoved) {}
  // The rows named by each dataChanged, as "first-last".
  QStringList changedRows() const {
    QStringList out;
    for (const auto& args : changed) {
      out << QStringLiteral("%1-%2").arg(args[0].toModelIndex().row()).arg(args[1].toModelIndex().row());
    }
    return out;
  }
  QSignalSpy changed, moved, reset, inserted, removed;
};

TEST(ChatListRows, AReadChatSignalsItsRowAlone) {
  ListRows r;
  r.seed(5);
  ChatListModel model(r.list, r.drafts);
  ASSERT_EQ(rowIds(model), (QStringList{"pin", "c4", "c3", "c2", "c1", "c0"}));
  Spies spies(model);

  r.repo->markRead("c2");
  testing::drain();
  EXPECT_EQ(spies.changedRows(), QStringList{"3-3"});
  EXPECT_EQ(model.data(model.index(3), ChatListModel::UnreadRole).toInt(), 0);
  EXPECT_EQ(model.data(model.index(4), ChatListModel::UnreadRole).toInt(), 1);
  EXPECT_EQ(spies.moved.count() + spies.reset.count() + spies.inserted.count() + spies.removed.count(), 0);
}

// Opening a chat changes the rows of the chat that was open and of the one open now, no others:
// a draft stands for its chat's last line only while the chat is not open, with its kind and
// sender with it.
TEST(ChatListRows, OpeningAChatSignalsTheRowsOfTheChatsOpenBeforeAndNow) {
  ListRows r;
  r.seed(5);
  r.drafts.set("c2", "not sent yet");
  testing::drain();
  ChatListModel model(r.list, r.drafts);
  ASSERT_EQ(rowIds(model), (QStringList{"pin", "c4", "c3", "c2", "c1", "c0"}));
  const auto subtitle = [&](int row) { return model.data(model.index(row), ChatListModel::SubtitleKindRole).toString(); };
  ASSERT_EQ(subtitle(3), "draft");
  Spies spies(model);

  model.setSelectedChat("c2");
  EXPECT_EQ(spies.changedRows(), QStringList{"3-3"});
  EXPECT_EQ(subtitle(3), "text");
  EXPECT_EQ(model.data(model.index(3), ChatListModel::SubtitleBodyRole).toString(), "hi");
  ASSERT_EQ(spies.changed.count(), 1);
  const auto roles = spies.changed[0][2].value<QList<int>>();
  for (int role : {int(ChatListModel::SelectedRole), int(ChatListModel::SubtitleKindRole), int(ChatListModel::SubtitleBodyRole),
                   int(ChatListModel::KindKeyRole), int(ChatListModel::SenderRole)})
    EXPECT_TRUE(roles.contains(role)) << role;

  model.setSelectedChat("c4");
  EXPECT_EQ(spies.changedRows(), (QStringList{"3-3", "1-1", "3-3"}));
  EXPECT_EQ(subtitle(3), "draft");
  EXPECT_TRUE(model.data(model.index(1), ChatListModel::SelectedRole).toBool());
  model.setSelectedChat("");
  EXPECT_EQ(spies.changedRows().size(), 4);
  EXPECT_EQ(spies.moved.count() + spies.reset.count() + spies.inserted.count() + spies.removed.count(), 0);
}

// A new message moves its chat to the top of the unpinned chats; an older last message moves
// it down. Either way the rows are those a fresh build gives.
TEST(ChatListRows, AChatWhoseLastMessageChangesMovesToItsPlace) {
  ListRows r;
  r.seed(5);
  ChatListModel model(r.list, r.drafts);
  Spies spies(model);

  r.clock->advance(1000);
  r.repo->receive("c0", "news");
  testing::drain();
  EXPECT_EQ(rowIds(model), (QStringList{"pin", "c0", "c4", "c3", "c2", "c1"}));
  ASSERT_EQ(spies.moved.count(), 1);
  EXPECT_EQ(spies.moved[0][1].toInt(), 5);  // from the last row
  EXPECT_EQ(spies.moved[0][4].toInt(), 1);  // to just below the pinned chat
  EXPECT_EQ(spies.changedRows(), QStringList{"1-1"});
  EXPECT_EQ(model.data(model.index(1), ChatListModel::SubtitleBodyRole).toString(), "news");

  ChatSummary older = *r.list.find("c4");
  older.lastAt = r.list.find("c1")->lastAt->addMSecs(-1);
  r.repo->answers.insert("c4", older);
  r.list.refreshChat("c4");
  testing::drain();
  EXPECT_EQ(rowIds(model), (QStringList{"pin", "c0", "c3", "c2", "c1", "c4"}));
  ASSERT_EQ(spies.moved.count(), 2);
  EXPECT_EQ(spies.moved[1][1].toInt(), 2);
  EXPECT_EQ(spies.moved[1][4].toInt(), 6);  // before the row after the last: the end
  ChatListModel fresh(r.list, r.drafts);
  EXPECT_EQ(rowIds(model), rowIds(fresh));
  EXPECT_EQ(spies.reset.count() + spies.inserted.count() + spies.removed.count(), 0);
}

// A chat that comes in or goes is inserted or removed alone: the other rows stay, and with them
// the view's rows made for them and its place.
TEST(ChatListRows, AChatThatComesOrGoesLeavesTheOtherRowsInPlace) {
  ListRows r;
  r.seed(3);
  ChatListModel model(r.list, r.drafts);
  ASSERT_EQ(rowIds(model), (QStringList{"pin", "c2", "c1", "c0"}));
  Spies spies(model);

  r.clock->advance(1000);
  r.repo->receive("new", "first words");
  testing::drain();
  ASSERT_EQ(rowIds(model), (QStringList{"pin", "new", "c2", "c1", "c0"}));
  ASSERT_EQ(spies.inserted.count(), 1);
  EXPECT_EQ(spies.inserted[0][1].toInt(), 1);
  EXPECT_EQ(spies.inserted[0][2].toInt(), 1);

  r.repo->deleteChat("c1");
  testing::drain();
  ASSERT_EQ(rowIds(model), (QStringList{"pin", "new", "c2", "c0"}));
  ASSERT_EQ(spies.removed.count(), 1);
  EXPECT_EQ(spies.removed[0][1].toInt(), 3);
  EXPECT_EQ(spies.removed[0][2].toInt(), 3);
  EXPECT_EQ(spies.reset.count() + spies.moved.count(), 0);

  // Another tab makes the rows anew; each build gives what a fresh model of it gives.
  model.setTab("unread", {});
  ChatListModel fresh(r.list, r.drafts);
  fresh.setTab("unread", {});
  EXPECT_EQ(rowIds(model), rowIds(fresh));
  model.setTab("all", {});
  ChatListModel all(r.list, r.drafts);
  EXPECT_EQ(rowIds(model), rowIds(all));
  const QList<int> roles = all.roleNames().keys();
  for (int i = 0; i < model.rowCount(); ++i) {
    for (int role : roles) {
      EXPECT_EQ(model.data(model.index(i), role), all.data(all.index(i), role))
          << i << " " << all.roleNames().value(role).toStdString();
    }
  }
}

// A chat that leaves or enters the shown tab rebuilds the rows; a chat outside it changes
// no row.
TEST(ChatListRows, ChatsLeavingOrOutsideTheTabAreNotPatchedIn) {
  ListRows r;
  r.seed(3);
  ChatListModel unread(r.list, r.drafts);
  unread.setTab("unread", {});
  ChatListModel groups(r.list, r.drafts);
  groups.setTab("groups", {});
  Spies outside(groups);
  ASSERT_EQ(rowIds(unread), (QStringList{"pin", "c2", "c1", "c0"}));

  r.repo->markRead("c1");
  testing::drain();
  EXPECT_EQ(rowIds(unread), (QStringList{"pin", "c2", "c0"}));
  r.clock->advance(1000);
  r.repo->receive("c1", "back");
  testing::drain();
  EXPECT_EQ(rowIds(unread), (QStringList{"pin", "c1", "c2", "c0"}));
  EXPECT_EQ(outside.changed.count() + outside.moved.count() + outside.reset.count(), 0);
  EXPECT_TRUE(rowIds(groups).isEmpty());
}

// The team chat shows with its own name and mark, and only once it holds a message; a
// one-to-one chat named like the team loses its name, a group keeps it. A single chat's
// update goes through the same rules as a whole build.
TEST(ChatListRows, TheTeamChatIsNamedAndMarkedAndImpostorsLoseTheirName) {
  ListRows r;
  r.seed(3);
  ChatListModel model(r.list, r.drafts);
  auto row = [&](const QString& id) {
    const int i = static_cast<int>(rowIds(model).indexOf(id));
    return model.index(i);
  };
  auto name = [&](const QString& id) { return model.data(row(id), ChatListModel::NameRole).toString(); };
  auto team = [&](const QString& id) { return model.data(row(id), ChatListModel::TeamRole).toBool(); };
  auto answer = [&](const QString& id, auto change) {
    ChatSummary c = *r.list.find(id);
    change(c);
    r.repo->answers.insert(id, c);
    r.list.refreshChat(id);
    testing::drain();
  };
  EXPECT_EQ(model.roleNames().value(ChatListModel::TeamRole), "team");

  answer("c0", [](ChatSummary& c) { c.name = QStringLiteral("Orlind Support"); });
  answer("c2", [](ChatSummary& c) { c.name = QStringLiteral("Orlind Team"); c.group = true; });
  EXPECT_EQ(name("c0"), "") << "no team id known: a look-alike one-to-one chat is unnamed all the same";
  EXPECT_EQ(name("c2"), "Orlind Team");

  model.setTeam(QStringLiteral("c1"), QStringLiteral("Orlind Team"));
  EXPECT_EQ(name("c1"), "Orlind Team");
  EXPECT_TRUE(team("c1"));
  EXPECT_FALSE(team("c0"));
  EXPECT_FALSE(team("c2"));
  EXPECT_EQ(name("c2"), "Orlind Team");

  // The core's own title of the team chat never shows; a new message keeps the name.
  answer("c1", [](ChatSummary& c) { c.name = QStringLiteral("someone"); });
  EXPECT_EQ(name("c1"), "Orlind Team");
  EXPECT_TRUE(team("c1"));
  ChatListModel fresh(r.list, r.drafts);
  fresh.setTeam(QStringLiteral("c1"), QStringLiteral("Orlind Team"));
  EXPECT_EQ(rowIds(model), rowIds(fresh));

  // Without a message the team chat is not listed; without a team id it is an ordinary chat.
  answer("c1", [](ChatSummary& c) { c.lastAt.reset(); c.lastText.reset(); });
  EXPECT_FALSE(rowIds(model).contains("c1"));
  model.setTeam(std::nullopt, QStringLiteral("Orlind Team"));
  ASSERT_TRUE(rowIds(model).contains("c1"));
  EXPECT_EQ(name("c1"), "someone");
  EXPECT_FALSE(team("c1"));
}

// A demo repository that gives the start of the list as a core does. Its reads, of the start
// and of the whole list, are each taken when asked (the core's snapshot) and answered when
// the test says.
class StartRepository : public FakeMessagingRepository {
 public:
  using FakeMessagingRepository::FakeMessagingRepository;
  void listChatStart(int limit, Reply<ChatListStart> done) override {
    FakeMessagingRepository::listChats([this, limit, done](MessagingResult<std::vector<ChatSummary>> r) {
      ChatListStart start;
      for (const ChatSummary& c : sortChats(*r)) {
        if (c.archived) ++start.archived;
        else if (static_cast<int>(start.chats.size()) < limit) start.chats.push_back(c);
      }
      heldStart = [done, start] { done(start); };
    });
  }
  // Answers the start; the whole-list read it asks for is then held.
  void answerStart() {
    testing::drain();
    ASSERT_TRUE(heldStart);
    std::exchange(heldStart, nullptr)();
    testing::drain();
  }
  std::function<void()> heldStart;
  void listChats(Reply<std::vector<ChatSummary>> done) override {
    FakeMessagingRepository::listChats([this, done](MessagingResult<std::vector<ChatSummary>> r) {
      held.push_back({std::move(r), done});
    });
  }
  void answer(size_t i) { held[i].second(held[i].first); }
  std::vector<std::pair<MessagingResult<std::vector<ChatSummary>>, Reply<std::vector<ChatSummary>>>> held;
};

struct StartRows {
  std::shared_ptr<ManualSimulationClock> clock = std::make_shared<ManualSimulationClock>();
  StartRepository* repo = nullptr;
  MessagingRepositoryHolder holder{[this]() {
    auto r = std::make_unique<StartRepository>(clock);
    repo = r.get();
    return r;
  }};
  orlind::testing::SessionScope ports{holder};
  DraftsNotifier drafts{ports.session()};
  std::optional<ChatListNotifier> list;

  // "pin" pinned and oldest, "old" archived, then "c0" (oldest) to "c{n-1}"; then the list
  // starts loading.
  void seed(int n) {
    repo->receive("pin", "pinned");
    repo->setChatFlags("pin", std::nullopt, std::nullopt, true);
    repo->receive("old", "archived");
    repo->setChatFlags("old", true, std::nullopt, std::nullopt);
    for (int i = 0; i < n; ++i) {
      clock->advance(1000);
      repo->receive(QStringLiteral("c%1").arg(i), "hi");
    }
    testing::drain();
    list.emplace(ports.session(), ports.port(chatListPortProvider));
  }
  // The main view's rows of the whole list: "pin", then "c{n-1}" down to "c0".
  static QStringList whole(int n) {
    QStringList ids{"pin"};
    for (int i = n - 1; i >= 0; --i) ids << QStringLiteral("c%1").arg(i);
    return ids;
  }
};

TEST(ChatListRows, TheStartShowsFirstAndTheWholeListComesInBelowIt) {
  StartRows r;
  r.seed(60);
  r.repo->answerStart();
  ASSERT_TRUE(r.list->firstRows());
  EXPECT_FALSE(r.list->hasValue());
  ChatListModel model(*r.list, r.drafts);
  ChatListModel archive(*r.list, r.drafts);
  archive.setArchive(true);
  const QStringList whole = StartRows::whole(60);
  EXPECT_EQ(rowIds(model), whole.mid(0, ChatListNotifier::kFirstRows));
  EXPECT_EQ(model.archivedCount(), 1);
  EXPECT_EQ(archive.rowCount(), 0) << "the archive waits for the whole list";
  EXPECT_EQ(r.list->find("c59")->lastText, "hi");
  Spies spies(model);

  ASSERT_EQ(r.repo->held.size(), 1u);
  r.repo->answer(0);
  testing::drain();
  EXPECT_FALSE(r.list->firstRows());
  EXPECT_EQ(rowIds(model), whole);
  EXPECT_EQ(model.archivedCount(), 1);
  EXPECT_EQ(rowIds(archive), QStringList{"old"});
  // The rows shown stay as they were; the rest is inserted below them.
  EXPECT_EQ(spies.reset.count() + spies.moved.count() + spies.removed.count() + spies.changed.count(), 0);
  ASSERT_EQ(spies.inserted.count(), 1);
  EXPECT_EQ(spies.inserted[0][1].toInt(), ChatListNotifier::kFirstRows);
  EXPECT_EQ(spies.inserted[0][2].toInt(), 60);
}

// A whole list that fails after its start shows the failure, not a list cut short.
TEST(ChatListRows, AFailingWholeListAfterItsStartShowsTheFailure) {
  StartRows r;
  r.seed(3);
  r.repo->answerStart();
  ASSERT_TRUE(r.list->firstRows());
  ASSERT_EQ(r.repo->held.size(), 1u);
  r.repo->held[0].second(std::unexpected(MessagingError::badState("down")));
  EXPECT_FALSE(r.list->firstRows());
  EXPECT_EQ(r.list->error(), "down");
  ChatListModel model(*r.list, r.drafts);
  EXPECT_EQ(model.rowCount(), 0);
}

// A message that arrives while the whole list is read is in the list at the end, whichever
// read answers first and whether it came before or after the start.
TEST(ChatListRows, AChangeDuringTheFirstLoadIsNotLost) {
  for (const bool beforeStart : {true, false}) {
    for (const bool newestFirst : {true, false}) {
      SCOPED_TRACE(::testing::Message() << "before the start " << beforeStart << ", newest read first " << newestFirst);
      StartRows r;
      r.seed(50);
      if (!beforeStart) r.repo->answerStart();
      r.clock->advance(1000);
      r.repo->receive("c7", "news");
      testing::drain();
      if (beforeStart) r.repo->answerStart();
      ChatListModel model(*r.list, r.drafts);
      ASSERT_TRUE(r.list->firstRows());
      // A change before the start asks for the whole list, and the start asks for no more.
      ASSERT_EQ(r.repo->held.size(), beforeStart ? 1u : 2u);
      if (newestFirst) {
        for (size_t i = r.repo->held.size(); i-- > 0;) r.repo->answer(i);
      } else {
        for (size_t i = 0; i < r.repo->held.size(); ++i) r.repo->answer(i);
      }
      testing::drain();
      QStringList expected = StartRows::whole(50);
      expected.removeOne("c7");
      expected.insert(1, "c7");
      EXPECT_EQ(rowIds(model), expected);
      EXPECT_EQ(r.list->find("c7")->lastText, "news");
      EXPECT_EQ(r.list->find("c7")->unread, 2);
    }
  }
}

}  // namespace
}  // namespace orlind::app
