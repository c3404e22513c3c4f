// The timed clean-up of the account's bots over fakes on a clock the test moves: which
// bots go, which chats go with them, what the log says, and where a failure stops it.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "shell/shared_preferences.h"
#include "demo/fake_messaging_repository.h"
#include "harness/qt_harness.h"
#include "harness/test_profile.h"
#include "bots/bot_cleanup_run.h"

namespace orlind::app {
namespace {

ChatSummary chat(const QString& id, bool bot, bool group = false) {
  ChatSummary c;
  c.id = id;
  c.bot = bot;
  c.group = group;
  return c;
}

class BotCleanupRunTest : public ::testing::Test {
 protected:
  void SetUp() override { prefs = orlind::testing::openTestPreferences(dir); }
  void TearDown() override { SharedPreferences::resetForTests(); }

  std::unique_ptr<BotCleanupRun> make() {
    BotCleanupRun::Parts p;
    p.prefs = prefs;
    p.account = account;
    p.clock = clock;
    p.listBots = [this](Reply<std::vector<OwnBot>> done) {
      if (botsFail) return done(std::unexpected(MessagingError::badState("no messenger")));
      done(bots);
    };
    p.listProvisioners = [this](Reply<QStringList> done) { done(provisioners); };
    p.deleteBot = [this](const QString& id, DoneReply done) {
      deletedBots << id;
      std::erase_if(bots, [&](const OwnBot& b) { return b.userId == id; });
      done({});
    };
    p.listChats = [this](Reply<std::vector<ChatSummary>> done) {
      ++chatReads;
      done(chats);
    };
    p.deleteChat = [this](const QString& id, DoneReply done) {
      if (failChat == id) return done(std::unexpected(MessagingError::badState("closed")));
      deletedChats << id;
      done({});
    };
    p.log = [this](const QString& line) { log << line; };
    return std::make_unique<BotCleanupRun>(std::move(p));
  }

  QTemporaryDir dir;
  std::shared_ptr<SharedPreferences> prefs;
  std::shared_ptr<ManualSimulationClock> clock = std::make_shared<ManualSimulationClock>();
  std::vector<OwnBot> bots;
  QStringList provisioners{"p1"};
  std::vector<ChatSummary> chats;
  QString account = "u-me";
  int chatReads = 0;
  bool botsFail = false;
  QString failChat;
  QStringList deletedBots, deletedChats, log;
  QString remembered() { return prefs->getString(kOwnBotIdsPref).value_or("none"); }
};

TEST_F(BotCleanupRunTest, AReplacedBotGoesWithItsChatWhileOtherPeoplesBotsStay) {
  bots = {{"b-old", "Site-bot ", 1000, std::nullopt},
          {"b-new", "site-bot", 2000, QString("p1")},
          {"b-keep", "notes", 500, std::nullopt}};
  chats = {chat("b-old", true), chat("b-new", true), chat("b-keep", true),
           chat("someone-elses-bot", true), chat("b-old-group", true, true), chat("friend", false)};
  auto run = make();
  run->schedule();
  clock->advance(BotCleanupRun::kDelayMs - 1);
  EXPECT_TRUE(deletedBots.isEmpty()) << "nothing before 20 seconds";
  clock->advance(1);
  EXPECT_EQ(deletedBots, QStringList{"b-old"});
  EXPECT_EQ(deletedChats, QStringList{"b-old"}) << "only the chat of a bot that was the account's own";
  EXPECT_EQ(log, (QStringList{"bots: deleted b-old (Site-bot ), replaced by a newer bot of the same name",
                              "bots: removed the chat of deleted bot b-old"}));
  EXPECT_FALSE(run->running());

  // A later run: a bot the last list named and that is gone now (deleted elsewhere) loses
  // its chat, which the core no longer marks as a bot's; the others stay.
  std::erase_if(bots, [](const OwnBot& b) { return b.userId == "b-keep"; });
  chats = {chat("b-new", true), chat("b-keep", false), chat("someone-elses-bot", true)};
  deletedChats.clear();
  auto again = make();
  again->schedule();
  clock->advance(BotCleanupRun::kDelayMs);
  EXPECT_EQ(deletedChats, QStringList{"b-keep"});

  // Every bot the list names is still there: no chat to look for, so the chats are not read.
  chatReads = 0;
  auto quiet = make();
  quiet->schedule();
  clock->advance(BotCleanupRun::kDelayMs);
  EXPECT_EQ(chatReads, 0);
  EXPECT_FALSE(quiet->running());
  EXPECT_EQ(remembered(), R"(["b-new"])");
}

TEST_F(BotCleanupRunTest, AFailureEndsTheRunWithItsLogLineAndStopCancelsTheWait) {
  botsFail = true;
  chats = {chat("x", true)};
  auto run = make();
  run->schedule();
  clock->advance(BotCleanupRun::kDelayMs);
  EXPECT_EQ(log, QStringList{"bots: duplicate cleanup failed (no messenger)"});
  EXPECT_TRUE(deletedChats.isEmpty());
  EXPECT_FALSE(run->running());

  botsFail = false;
  log.clear();
  run->schedule();
  run->stop();
  clock->advance(BotCleanupRun::kDelayMs * 2);
  EXPECT_TRUE(log.isEmpty());
  EXPECT_EQ(clock->pending(), 0u);
}

TEST_F(BotCleanupRunTest, AFormerBotIsForgottenOnlyOnceItsChatIsGoneAndOnlyForItsOwnAccount) {
  // The last run saw three bots (its list, older, names no account: it is taken as this
  // one's); two are gone now, and the first of their chats cannot go.
  prefs->setString(kOwnBotIdsPref, R"(["b-gone-1","b-gone-2","b-stays"])");
  bots = {{"b-stays", "notes", 500, std::nullopt}};
  chats = {chat("b-gone-1", false), chat("b-gone-2", false), chat("b-stays", true), chat("friend", false)};
  failChat = "b-gone-1";
  auto run = make();
  run->schedule();
  clock->advance(BotCleanupRun::kDelayMs);
  EXPECT_EQ(log, QStringList{"bots: duplicate cleanup failed (closed)"});
  EXPECT_TRUE(deletedChats.isEmpty());
  EXPECT_EQ(remembered(), R"(["b-gone-1","b-gone-2","b-stays"])") << "both are left to the next run";

  failChat.clear();
  auto again = make();
  again->schedule();
  clock->advance(BotCleanupRun::kDelayMs);
  EXPECT_EQ(deletedChats, (QStringList{"b-gone-1", "b-gone-2"}));
  EXPECT_EQ(remembered(), R"(["b-stays"])");

  // Lists that name nobody: nothing is deleted, and this account's list is written. The
  // list of another account who signed in on this profile before names nobody of this one,
  // since its bots' chats are this account's chats with someone else's bots.
  struct Stored {
    std::optional<QString> owner;
    const char* list;
  };
  for (const Stored& stored : {Stored{"u-before", R"(["x"])"}, Stored{std::nullopt, "{"},
                               Stored{account, R"({"x":1})"}, Stored{account, R"([1,null,"",["x"]])"}}) {
    SCOPED_TRACE(stored.list);
    if (stored.owner) prefs->setString(kOwnBotIdsUserPref, *stored.owner);
    else prefs->remove(kOwnBotIdsUserPref);
    prefs->setString(kOwnBotIdsPref, stored.list);
    deletedChats.clear();
    chats = {chat("x", false), chat("b-stays", true)};
    auto once = make();
    once->schedule();
    clock->advance(BotCleanupRun::kDelayMs);
    EXPECT_TRUE(deletedChats.isEmpty());
    EXPECT_EQ(remembered(), R"(["b-stays"])");
    EXPECT_EQ(prefs->getString(kOwnBotIdsUserPref), account);
  }
}

// Whose bot may receive a new-bot request: on the demo its own simulated bots; on a
// repository that can name no own bots (not the core's), none at all.
TEST(OwnBotIdsTest, OnlyBotsKnownToBeTheAccountsOwnCount) {
  struct NotDemo final : FakeMessagingRepository {
    bool isDemo() const override { return false; }
  };
  const std::vector<ChatSummary> chats{chat("b1", true), chat("g", true, true), chat("p", false)};
  auto ask = [&](FakeMessagingRepository& repo) {
    std::optional<QSet<QString>> out;
    QObject context;
    ownBotIds(repo.messengerOpening(), repo.isDemo(), &context, chats, [&](MessagingResult<QSet<QString>> r) { out = r.value_or(QSet<QString>{"error"}); });
    EXPECT_TRUE(orlind::testing::QmlHarness::waitFor([&] { return out.has_value(); }));
    return out.value_or(QSet<QString>{"none"});
  };
  FakeMessagingRepository demo;
  NotDemo other;
  EXPECT_EQ(ask(demo), QSet<QString>{"b1"});
  EXPECT_TRUE(ask(other).isEmpty());
  EXPECT_FALSE(ownBotChannel(chats, ask(other))) << "no channel without an own bot";
}

}  // namespace
}  // namespace orlind::app
