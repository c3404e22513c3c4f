// The simulated coding-agent manager: bot names of folders, the setup's steps and its
// waiting user step, sessions started, stopped and forgotten, bots made for folders, the
// places offered, the autostart setting; and the rules of the bot clean-up and of the
// channel for new bots, which only ever touch the account's own bots.
#include <gtest/gtest.h>

#include "harness/qt_harness.h"
#include "bots/bot_cleanup.h"
#include "bots/claude_agent.h"

namespace orlind::app {
namespace {

using namespace std::chrono_literals;
using orlind::testing::QmlHarness;

// Runs an operation with a callback to its end.
template <class T, class Op>
std::expected<T, AgentError> await(Op op) {
  // The answer may come later from the event loop, so the wait keeps the loop turning for up to 10
  // seconds. An operation that never answers fails the expectation and yields the error "no
  // answer", so the caller still gets a value to check.
  std::optional<std::expected<T, AgentError>> out;
  op([&](std::expected<T, AgentError> r) { out = std::move(r); });
  EXPECT_TRUE(QmlHarness::waitFor([&] { return out.has_value(); }, 10s));
  return out.value_or(std::unexpected(AgentError{"no answer"}));
}

// Success becomes an empty string, so one text comparison covers both outcomes.
QString errorOf(const std::expected<void, AgentError>& r) { return r ? QString() : r.error().text; }

class ClaudeAgentTest : public ::testing::Test {
 protected:
  FakeClaudeAgentManager manager{{.step = 5ms, .userStepLimit = 20s}};

  std::vector<InstallStep> install(bool completeUserStep) {
    std::vector<InstallStep> steps;
    bool finished = false;
    auto run = manager.install(
        [&](const InstallStep& s) {
          // The step is recorded before the user step is completed from inside this same callback,
          // so needsUser stands in the list ahead of the done that follows it.
          steps.push_back(s);
          if (completeUserStep && s.state == InstallStepState::needsUser) manager.completeUserStep();
        },
        [&] { finished = true; });
    EXPECT_TRUE(QmlHarness::waitFor([&] { return finished; }, 10s));
    return steps;
  }
};

TEST(BotNameTest, TheLastRealSegmentNamesTheBot) {
  EXPECT_EQ(botNameFor("D:\\Projects\\site"), QStringLiteral("SITE-bot"));
  // A bare drive leaves no folder name, so the fallback name is used, as for an empty path.
  EXPECT_EQ(botNameFor("D:\\"), QStringLiteral("CLAUDE-bot"));
  // Doubled and trailing separators give empty segments, which are passed over: the last real one
  // here is "app".
  EXPECT_EQ(botNameFor("/home//me/app/"), QStringLiteral("APP-bot"));
  EXPECT_EQ(botNameFor(""), QStringLiteral("CLAUDE-bot"));
}

TEST_F(ClaudeAgentTest, SetupRunsEveryStepAndWaitsForThePersonAtTheAgentStep) {
  // Before the setup a start is refused with an error through its callback.
  EXPECT_EQ(errorOf(await<void>([&](auto d) { manager.startIn("D:\\Projects\\site", d); })),
            QString::fromLatin1(kAgentNotReady));
  int published = 0;
  // Connected only after the refused start, so the count covers the setup alone.
  QObject::connect(&manager, &FakeClaudeAgentManager::statusChanged, [&] { ++published; });
  const auto steps = install(true);
  EXPECT_EQ(manager.status().state, ClaudeAgentState::ready);
  EXPECT_EQ(published, 2) << "installing, then ready";
  // Every step reports twice, a skipped one too, and the agent step once more while it waits: 8 *
  // 2 + 1 = 17. Python, second, therefore sits at 2 and 3, and the agent step, fourth, at 6
  // (running), 7 (needsUser) and 8 (done).
  ASSERT_EQ(steps.size(), 17u) << "8 steps twice, and the waiting one";
  EXPECT_EQ(steps[2], (InstallStep{"python", "Python 3.11+", InstallStepState::running, std::nullopt}));
  EXPECT_EQ(steps[3], (InstallStep{"python", "Python 3.11+", InstallStepState::skipped, "Already installed (3.12)"}));
  EXPECT_EQ(steps[7].state, InstallStepState::needsUser);
  EXPECT_EQ(steps[8], (InstallStep{"claude", "Claude Code", InstallStepState::done, std::nullopt}));
  EXPECT_EQ(steps.back().id, QStringLiteral("context_menu"));

  // Nobody at the computer: the agent step finishes after its limit all the same.
  FakeClaudeAgentManager slow({.step = 1ms, .userStepLimit = 50ms});
  bool finished = false;
  slow.install([](const InstallStep&) {}, [&] { finished = true; });
  EXPECT_TRUE(QmlHarness::waitFor([&] { return finished; }, 5s));

  // A cancelled setup reports nothing more.
  FakeClaudeAgentManager cancelled({.step = 1ms, .userStepLimit = 50ms});
  int reports = 0;
  auto run = cancelled.install([&](const InstallStep&) { ++reports; }, [] {});
  // Cancelled before the event loop turns again, so the single report counted below is the one
  // made as the setup began.
  run->cancel();
  // The condition is never true, so this waits the full 100 ms, past both the step time and the 50
  // ms user limit, to give any late report its chance to show.
  QmlHarness::waitFor([] { return false; }, 100ms);
  EXPECT_EQ(reports, 1);
  // Cancelling does not roll the state back to notInstalled.
  EXPECT_EQ(cancelled.status().state, ClaudeAgentState::installing);
}

TEST_F(ClaudeAgentTest, SessionsRunStopAndGoInDisplayOrder) {
  install(true);
  ASSERT_TRUE(await<void>([&](auto d) { manager.startIn("D:\\Projects\\INVEST", d); }));
  ASSERT_TRUE(await<void>([&](auto d) { manager.startIn("D:\\Projects\\site", d); }));
  // Stopping keeps the session in the list, marked as not running; it takes forget or uninstall to
  // drop it.
  ASSERT_TRUE(await<void>([&](auto d) { manager.stop("D:\\Projects\\site", d); }));
  auto sessions = manager.status().sessions;
  ASSERT_EQ(sessions.size(), 2u);
  EXPECT_EQ(sessions[0].folder, QStringLiteral("D:\\Projects\\INVEST")) << "running first";
  // The user name is "bot-" and the bot's name in lower case: site gives SITE-bot, then
  // bot-site-bot.
  EXPECT_EQ(sessions[1].userName, QStringLiteral("bot-site-bot"));
  EXPECT_FALSE(sessions[1].running);

  // INVEST is still running here: a session can be forgotten without being stopped first.
  ASSERT_TRUE(await<void>([&](auto d) { manager.forget("D:\\Projects\\INVEST", d); }));
  EXPECT_EQ(manager.status().sessions.size(), 1u);
  ASSERT_TRUE(await<void>([&](auto d) { manager.uninstall(d); }));
  EXPECT_EQ(manager.status().state, ClaudeAgentState::notInstalled);
  EXPECT_TRUE(manager.status().sessions.empty());
}

TEST_F(ClaudeAgentTest, BotsAreMadeOnlyForOfferedOrNamedFolders) {
  install(true);
  // The name is trimmed and its colon becomes a space, so "  my:app " makes the folder "my app"
  // under the projects root.
  const auto made = await<NewBotResult>([&](auto d) { manager.createBot(std::nullopt, "  my:app ", false, d); });
  ASSERT_TRUE(made);
  EXPECT_EQ(*made, (NewBotResult{"D:\\Projects\\my app", "bot-my app-bot"}));
  EXPECT_TRUE(manager.offered().contains("D:\\Projects\\my app"));
  // Asking by path is allowed without the any flag because the first call made this folder an
  // offered one.
  const auto again = await<NewBotResult>([&](auto d) { manager.createBot("D:\\Projects\\my app", std::nullopt, false, d); });
  ASSERT_TRUE(again);
  EXPECT_EQ(again->userName, made->userName);
  EXPECT_EQ(manager.status().sessions.size(), 1u) << "no second session for the folder";

  // A null error means the call must succeed.
  struct Case {
    std::optional<QString> folder, name;
    bool any;
    const char* error;
  };
  // The first two names have nothing left once unusable characters are removed. The last two
  // differ only in the any flag, which lifts the limit to offered folders; that success is why
  // Other appears among the places below.
  for (const Case& c : {Case{std::nullopt, "...", false, "the folder needs a name"},
                        Case{std::nullopt, " <>|", false, "the folder needs a name"},
                        Case{"C:\\Other", std::nullopt, false,
                             "only a project folder this computer offers can get a bot this way"},
                        Case{"C:\\Other", std::nullopt, true, nullptr}}) {
    const auto r = await<NewBotResult>([&](auto d) { manager.createBot(c.folder, c.name, c.any, d); });
    EXPECT_EQ(r ? QString() : r.error().text, c.error ? QString::fromLatin1(c.error) : QString());
  }

  const auto places = manager.newBotPlaces();
  ASSERT_TRUE(places);
  EXPECT_EQ(places->root, QStringLiteral("D:\\Projects"));
  QStringList order;
  // The star marks a folder that already has a bot.
  for (const NewBotFolder& f : places->folders) order << f.name + (f.botUserName ? "*" : "");
  EXPECT_EQ(order, (QStringList{"INVEST", "site", "my app*", "Other*"})) << "folders without a bot first";

  // An empty argument leaves its setting as it was: the second call turns autostart off and keeps
  // the 90 minutes.
  EXPECT_EQ(manager.setAutostart(std::nullopt, 90), (ClaudeAutostart{true, 90}));
  EXPECT_EQ(manager.setAutostart(false, std::nullopt), (ClaudeAutostart{false, 90}));
}

TEST(BotCleanupTest, OnlyReplacedBotsAndChatsOfFormerOwnBotsGo) {
  const std::vector<OwnBot> bots{
      {"u-old", "Scout", 100, std::nullopt},
      {"u-new", "scout ", 200, QStringLiteral("prov-1")},
      {"u-alone", "Solo", 50, std::nullopt},
      {"u-foreign-prov", "Solo", 300, QStringLiteral("prov-x")},  // not a provisioner of the account
      {"u-older-prov", "Late", 500, std::nullopt},
      {"u-late", "Late", 400, QStringLiteral("prov-1")},  // older than the bot it would replace
  };
  // Names match without regard to case or outer spaces, so "scout " from prov-1 at 200 replaces
  // "Scout" at 100. Both Solo bots stay because prov-x is not in the given list, and both Late
  // bots because 400 is older than 500.
  EXPECT_EQ(replacedBots(bots, {"prov-1"}), (std::vector<OwnBot>{bots[0]}));
  EXPECT_TRUE(replacedBots({}, {"prov-1"}).empty());

  auto chat = [](const char* id, bool bot, bool group = false) {
    ChatSummary c;
    c.id = QString::fromLatin1(id);
    c.bot = bot;
    c.group = group;
    return c;
  };
  const std::vector<ChatSummary> chats{chat("u-old", true), chat("u-new", true), chat("someone-elses-bot", true),
                                       chat("person", false), chat("u-gone", true, true)};
  // The deleted bot's chat goes; another person's bot chat and the group stay.
  EXPECT_EQ(chatsOfFormerBots(chats, {"u-old", "u-new", "u-gone"}, {"u-new"}), QStringList{"u-old"});
  EXPECT_TRUE(chatsOfFormerBots(chats, {}, {}).isEmpty());
}

TEST(BotCleanupTest, TheChannelIsTheOwnBotSeenLast) {
  auto chat = [](const char* id, qint64 seenS, bool group = false) {
    ChatSummary c;
    c.id = QString::fromLatin1(id);
    c.bot = true;
    c.group = group;
    // Zero leaves the time unset, which stands for a bot never seen online.
    if (seenS) c.botOnlineAt = QDateTime::fromSecsSinceEpoch(seenS);
    return c;
  };
  const std::vector<ChatSummary> chats{chat("foreign", 900), chat("mine-a", 100), chat("mine-b", 0),
                                       chat("mine-group", 950, true)};
  // The two latest times lose: foreign (900) is not among the own ids, and mine-group (950) is a
  // group despite being listed. Of the rest, mine-a with 100 beats mine-b, which has no time.
  const auto channel = ownBotChannel(chats, {"mine-a", "mine-b", "mine-group"});
  ASSERT_TRUE(channel);
  EXPECT_EQ(channel->id, QStringLiteral("mine-a")) << "another person's bot is never the channel";
  EXPECT_FALSE(ownBotChannel(chats, {}));
}

}  // namespace
}  // namespace orlind::app
