// The bot chat of the meeting assistants: only a chat with one of the account's own bots,
// the one seen last; a stranger's bot is never chosen, however recently it was seen.

#include <gtest/gtest.h>

#include "features/meetings/meeting_assistants_providers.h"
#include "meeting_assistants/assistants_support.h"

namespace orlind::app {
namespace {

using testing::pump;

// Without seenMs botOnlineAt stays unset, which gives the "never" case a bot with no last-seen
// time.
ChatSummary botChat(const QString& id, std::optional<qint64> seenMs, bool group = false) {
  ChatSummary c;
  c.id = id;
  c.bot = true;
  c.group = group;
  if (seenMs) c.botOnlineAt = QDateTime::fromMSecsSinceEpoch(*seenMs, Qt::UTC);
  return c;
}

// The lambdas in make() read these fields when called, so a test changes them and then calls
// chatsChanged(). An unset chats yields a null pointer, the list still loading, which differs from
// an empty list.
struct BotChats : ::testing::Test {
  std::optional<std::vector<ChatSummary>> chats;
  QSet<QString> own;
  int asks = 0;
  bool failing = false;
  std::unique_ptr<MeetingBotChat> bot;

  void make() {
    bot = std::make_unique<MeetingBotChat>(MeetingBotChat::Parts{
        .chats = [this]() -> const std::vector<ChatSummary>* { return chats ? &*chats : nullptr; },
        .ownBots =
            [this](const std::vector<ChatSummary>&, QObject* context, Reply<QSet<QString>> done) {
              ++asks;
              const auto answer =
                  failing ? MessagingResult<QSet<QString>>(std::unexpected(MessagingError{}))
                          : MessagingResult<QSet<QString>>(own);
              // Queued, so the answer arrives after the asker has returned and shows only after
              // pump(). Its value is fixed at the time of asking.
              QMetaObject::invokeMethod(
                  context, [done, answer] { done(answer); }, Qt::QueuedConnection);
            },
    });
    pump();
  }
};

TEST_F(BotChats, OnlyTheAccountsOwnBotsNewestFirst) {
  struct Case {
    const char* name;
    std::vector<ChatSummary> chats;
    QSet<QString> own;
    std::optional<QString> chosen;
  };
  // Ownership filters before recency: "stranger" at 9000 loses to "mine" at 1000. The group case
  // shows that an own id alone is not enough.
  const std::vector<Case> cases{
      {"stranger newest", {botChat("stranger", 9000), botChat("mine", 1000)}, {"mine"}, "mine"},
      {"newest own",
       {botChat("old", 1000), botChat("new", 5000), botChat("never", std::nullopt)},
       {"old", "new", "never"},
       "new"},
      {"only strangers", {botChat("stranger", 9000)}, {}, std::nullopt},
      {"own id on a group", {botChat("g:bots", 9000, true)}, {"g:bots"}, std::nullopt},
      {"no bot chats", {}, {"mine"}, std::nullopt},
  };
  for (const Case& c : cases) {
    chats = c.chats;
    own = c.own;
    // A new object per case, so no set of own bots carries over from the case before.
    make();
    EXPECT_EQ(bot->chatId(), c.chosen) << c.name;
  }
}

TEST_F(BotChats, OwnBotsAreAskedAgainOnlyForANewBotChat) {
  make();
  EXPECT_EQ(asks, 0) << "nothing to ask while the list loads";
  chats = std::vector<ChatSummary>{botChat("stranger", 9000)};
  bot->chatsChanged();
  pump();
  EXPECT_EQ(asks, 1);
  EXPECT_FALSE(bot->chatId());

  bot->chatsChanged();  // the same bots
  pump();
  EXPECT_EQ(asks, 1);

  own = {"mine"};
  // "mine" at 100 is far older than "stranger" at 9000; its new id is what triggers the second
  // question.
  chats->push_back(botChat("mine", 100));
  bot->chatsChanged();
  pump();
  EXPECT_EQ(asks, 2);
  EXPECT_EQ(bot->chatId(), "mine");

  // A failed answer keeps what was known; another account forgets it.
  failing = true;
  // A further new bot chat is needed to trigger the question that fails.
  chats->push_back(botChat("other", 50));
  bot->chatsChanged();
  pump();
  EXPECT_EQ(bot->chatId(), "mine");
  // failing is still set, so no answer could refill the set of own bots.
  bot->chatsChanged(true);
  pump();
  EXPECT_FALSE(bot->chatId());
}

}  // namespace
}  // namespace orlind::app
