/*
 * Checks how the chat list, the drafts and the connection state follow a messaging repository,
 * along with the helpers that sort chats, total the unread messages and pick contacts. Holders
 * ties a demo repository, a manual clock and a session together, and the list notifier starts its
 * first read as soon as it is built on them. Answers and events normally arrive during drain(),
 * while timed work waits until the clock is advanced. With hold switched on, the repository stores
 * the callbacks instead, and a test calls them in whatever order it wants to examine.
 */
#include <gtest/gtest.h>

#include <functional>

#include "chat_test_support.h"
#include "data/messaging/chat_state.h"
#include "harness/session_scope.h"

namespace orlind::app {
namespace {

// A demo repository whose chat-list answers wait until the test releases them.
class HeldListRepository : public FakeMessagingRepository {
 public:
  using FakeMessagingRepository::FakeMessagingRepository;
  void listChats(Reply<std::vector<ChatSummary>> done) override {
    ++wholeReads;
    if (!hold) return FakeMessagingRepository::listChats(std::move(done));
    held.push_back(std::move(done));
  }
  void listedChat(const QString& chatId, Reply<std::optional<ChatSummary>> done) override {
    ++chatReads;
    // The base call below bypasses the listChats override, so a read of one chat leaves wholeReads
    // alone and the two counters stay separate.
    if (!hold) {
      // As a core does: one chat read, not the list.
      return FakeMessagingRepository::listChats([chatId, done](auto r) {
        std::optional<ChatSummary> one;
        for (const ChatSummary& c : *r) {
          if (c.id == chatId) one = c;
        }
        // An id that is not in the list gives an empty optional, which is a successful answer and
        // not an error.
        done(one);
      });
    }
    heldChats.push_back(std::move(done));
  }
  bool hold = false;
  int wholeReads = 0;
  int chatReads = 0;
  // Answered callbacks are not removed, so an index here is the order of the requests made while
  // hold was on.
  std::vector<Reply<std::vector<ChatSummary>>> held;
  std::vector<Reply<std::optional<ChatSummary>>> heldChats;
};

// A list with no value yet gives the same empty result as a loaded list without chats.
QStringList idsOf(const ChatListNotifier& list) {
  QStringList ids;
  for (const ChatSummary& c : list.state().value.value_or(std::vector<ChatSummary>{})) ids << c.id;
  return ids;
}

// A negative time leaves lastAt unset, while 0 is a real time, the epoch.
ChatSummary chat(const QString& id, qint64 lastAtMs, bool pinned = false, int unread = 0,
                 bool muted = false) {
  ChatSummary c;
  c.id = id;
  if (lastAtMs >= 0) c.lastAt = QDateTime::fromMSecsSinceEpoch(lastAtMs);
  c.pinned = pinned;
  c.unread = unread;
  c.muted = muted;
  return c;
}

// The order of the members matters: the factory reads clock and writes repo, so both must be
// initialised before holder, and ports is built from holder. repo is a plain pointer that does not
// own the repository; the factory sets it again whenever it runs.
struct Holders {
  std::shared_ptr<ManualSimulationClock> clock = std::make_shared<ManualSimulationClock>();
  HeldListRepository* repo = nullptr;
  MessagingRepositoryHolder holder{[this]() {
    auto r = std::make_unique<HeldListRepository>(clock);
    repo = r.get();
    return r;
  }};
  orlind::testing::SessionScope ports{holder};
  MessagingSession& session() { return ports.session(); }
  SessionPort<ChatListPort>& chats() { return ports.port(chatListPortProvider); }
  SessionPort<ServiceLinkPort>& link() { return ports.port(serviceLinkPortProvider); }
};

TEST(ChatState, SortAndBadgeHelpers) {
  const auto sorted = sortChats({chat("old", 10), chat("pinned-empty", -1, true), chat("new", 20)});
  ASSERT_EQ(sorted.size(), 3u);
  // Being pinned outranks the time: this chat comes first although it has no last message.
  EXPECT_EQ(sorted[0].id, "pinned-empty");
  EXPECT_EQ(sorted[1].id, "new");
  // 3 + 2; the 100 unread messages of the muted chat are left out.
  EXPECT_EQ(unreadTotal({chat("a", 1, false, 3), chat("b", 1, false, 100, true), chat("c", 1, false, 2)}), 5);

  Contact phoneless{"u2", "", QString("Ann"), {}};
  Contact withPhone{"u3", "+1", QString("Bob"), {}};
  // Without a chat list only one of the two contacts can be picked. A chat with u2 lets the
  // contact without a phone number in too, which makes 2; marking that chat as a bot's and passing
  // true brings the count back to 1.
  EXPECT_EQ(pickableContacts({phoneless, withPhone}, nullptr).size(), 1u);
  std::vector<ChatSummary> chats{chat("u2", 1)};
  EXPECT_EQ(pickableContacts({phoneless, withPhone}, &chats).size(), 2u);
  chats[0].bot = true;
  EXPECT_EQ(pickableContacts({phoneless, withPhone}, &chats, true).size(), 1u);
}

TEST(ChatState, TheOrderIsTheSameForLocalAndUtcTimes) {
  // A zone with a summer-time change, so local and UTC values differ in their fields.
  const QByteArray zoneWas = qgetenv("TZ");
  qputenv("TZ", "Europe/Berlin");
  struct Row {
    const char* id;
    qint64 ms;  // -1: no last message
    bool pinned;
  };
  const qint64 change = 1'774'746'000'000;  // 2026-03-29 01:00 UTC, clocks go forward
  const std::vector<Row> rows{
      {"missing-a", -1, false},     {"before-change", change - 1, false}, {"at-change", change, false},
      {"equal-1", 5'000, false},    {"pinned-old", 10, true},             {"equal-2", 5'000, false},
      {"missing-pinned", -1, true}, {"after-change", change + 3'600'000, false},
      {"epoch", 0, false},          {"missing-b", -1, false},             {"pinned-new", change, true},
  };
  // Pinned chats come first, then newer before older. A missing time ranks the same as the epoch,
  // and ties keep their input order, which is why "epoch" stands between "missing-a" and
  // "missing-b".
  const QStringList expected{"pinned-new", "pinned-old", "missing-pinned", "after-change", "at-change",
                             "before-change", "equal-1", "equal-2", "missing-a", "epoch", "missing-b"};
  for (const bool utc : {false, true}) {
    SCOPED_TRACE(utc ? "utc" : "local");
    std::vector<ChatSummary> chats;
    for (const Row& r : rows) {
      ChatSummary c = chat(r.id, r.ms, r.pinned);
      // The instant stays the same and only its date and time fields differ, so both passes must
      // give one order.
      if (utc && c.lastAt) c.lastAt = c.lastAt->toUTC();
      chats.push_back(std::move(c));
    }
    QStringList ids;
    for (const ChatSummary& c : sortChats(chats)) ids << c.id;
    EXPECT_EQ(ids, expected);

    // Sorting by the key alone ignores pins: "pinned-new" shares its time with "at-change" and
    // follows it only because it came later in the input.
    sortChatsByKey(chats, lastAtMs, std::greater<qint64>());
    ids.clear();
    for (const ChatSummary& c : chats) ids << c.id;
    EXPECT_EQ(ids, (QStringList{"after-change", "at-change", "pinned-new", "before-change", "equal-1",
                                "equal-2", "pinned-old", "missing-a", "missing-pinned", "epoch", "missing-b"}));
  }
  // A null value means TZ was not set at all, so it is removed again instead of being left as an
  // empty variable for later tests.
  if (zoneWas.isNull()) qunsetenv("TZ");
  else qputenv("TZ", zoneWas);
}

TEST(ChatState, SortingByKeyLeavesAnOrderedListAndFixesAnyStrayChat) {
  // Newest first; a list already in order (ties included) stays as it is, and one chat out of
  // place anywhere is still put right.
  const std::vector<std::pair<std::vector<qint64>, QStringList>> cases{
      {{9, 5, 5, 1}, {"0", "1", "2", "3"}},
      {{9, 5, 1, 7}, {"0", "3", "1", "2"}},
      {{1, 9, 5, 5}, {"1", "2", "3", "0"}},
      {{5, 5, 5}, {"0", "1", "2"}},
      {{}, {}},
  };
  for (const auto& [times, expected] : cases) {
    std::vector<ChatSummary> chats;
    // The id is the chat's starting position, so the expected lists read as moves: for 9, 5, 1, 7
    // the last chat goes between 9 and 5, giving 0, 3, 1, 2.
    for (size_t i = 0; i < times.size(); ++i) chats.push_back(chat(QString::number(i), times[i]));
    sortChatsByKey(chats, lastAtMs, std::greater<qint64>());
    QStringList ids;
    for (const ChatSummary& c : chats) ids << c.id;
    EXPECT_EQ(ids, expected);
  }
}

TEST(ChatState, ChatListLoadsAndFollowsEvents) {
  Holders h;
  ChatListNotifier list(h.session(), h.chats());
  // The first answer needs the event loop, so the list is still loading until the drain.
  EXPECT_TRUE(list.loading());
  testing::drain();
  ASSERT_TRUE(list.hasValue());
  EXPECT_TRUE(list.state().value->empty());
  h.repo->receive("u-a", "hi");
  testing::drain();
  ASSERT_EQ(list.state().value->size(), 1u);
  EXPECT_EQ(list.find("u-a")->unread, 1);
}

TEST(ChatState, AnOlderSlowerRefreshNeverOverwritesANewerList) {
  Holders h;
  ChatListNotifier list(h.session(), h.chats());
  testing::drain();
  h.repo->hold = true;
  list.refresh();  // first
  list.refresh();  // second, started later
  ASSERT_EQ(h.repo->held.size(), 2u);
  // The later request is answered first; the answer to the earlier one must then be dropped,
  // although it arrives last.
  h.repo->held[1](std::vector<ChatSummary>{chat("newer", 2)});
  h.repo->held[0](std::vector<ChatSummary>{chat("older", 1)});
  ASSERT_EQ(list.state().value->size(), 1u);
  EXPECT_EQ(list.state().value->front().id, "newer");
  // A failure after data keeps the list.
  list.refresh();
  // Index 2 is the third refresh, since the two answered callbacks are still in held.
  h.repo->held[2](std::unexpected(MessagingError::badState("down")));
  EXPECT_EQ(list.state().value->front().id, "newer");
}

TEST(ChatState, FirstLoadFailureShowsAnError) {
  Holders h;
  h.holder.rebuild();
  // hold must be on before the notifier is built, because its constructor already asks for the
  // list.
  h.repo->hold = true;
  ChatListNotifier list(h.session(), h.chats());
  h.repo->held[0](std::unexpected(MessagingError::badState("no")));
  EXPECT_FALSE(list.hasValue());
  EXPECT_EQ(list.error(), "no");
}

TEST(ChatState, LiveUpdatesCoalesceBurstsIntoOneRefresh) {
  Holders h;
  ChatListNotifier list(h.session(), h.chats());
  ChatListLiveUpdates live(h.session(), list, h.clock);
  testing::drain();
  // The first load has finished by now, so a higher count can only come from the live updates.
  const int before = list.loadsStarted();
  for (int i = 0; i < 10; ++i) h.repo->peerTyping("u-a");
  testing::drain();
  // Typing alone does not refresh the list directly.
  EXPECT_EQ(list.loadsStarted(), before);
  // The drain delivered the ten events without moving the clock. The refresh is due 50 ms later:
  // nothing at 49, one load at 50, and no second one for the rest of the burst.
  h.clock->advance(49);
  EXPECT_EQ(list.loadsStarted(), before);
  h.clock->advance(1);
  EXPECT_EQ(list.loadsStarted(), before + 1);
  h.clock->advance(500);
  EXPECT_EQ(list.loadsStarted(), before + 1);
}

TEST(ChatState, ANewRepositoryRebuildsTheHolders) {
  Holders h;
  ChatListNotifier list(h.session(), h.chats());
  DraftsNotifier drafts(h.session());
  ConnectionNotifier connection(h.session(), h.link());
  h.repo->receive("u-a", "hi");
  testing::drain();
  drafts.set("u-a", "draft");
  h.repo->setConnected(false);
  testing::drain();
  EXPECT_FALSE(connection.connected());

  h.holder.rebuild();
  testing::drain();
  EXPECT_TRUE(list.state().value->empty());
  EXPECT_TRUE(drafts.drafts().isEmpty());
  EXPECT_TRUE(connection.connected());
  // The old repository's events no longer reach the holders.
  h.repo->receive("u-b", "new");
  testing::drain();
  EXPECT_EQ(list.state().value->size(), 1u);
}

// A read, a message or a status in a listed chat reads that chat alone: its entry moves to
// its place and signals once, naming the chat; an entry that did not change signals nothing.
TEST(ChatState, AChangeInOneListedChatReadsThatChatAlone) {
  Holders h;
  ChatListNotifier list(h.session(), h.chats());
  testing::drain();
  for (const char* id : {"u-a", "u-b", "u-c"}) {
    // Gives the chats distinct times, so that their order does not rest on ties.
    h.clock->advance(1000);
    h.repo->receive(id, "hi");
  }
  testing::drain();
  ASSERT_EQ(idsOf(list), (QStringList{"u-c", "u-b", "u-a"}));
  QStringList signalled;
  // changedChat() is read inside the signal, while it still names the chat that this change is
  // about.
  QObject::connect(&list, &ChatListNotifier::changed, [&] { signalled << list.changedChat(); });
  const int whole = h.repo->wholeReads;

  h.repo->markRead("u-b");
  testing::drain();
  EXPECT_EQ(list.find("u-b")->unread, 0);
  // Reading a chat does not alter the time of its last message, so it keeps its place.
  EXPECT_EQ(idsOf(list), (QStringList{"u-c", "u-b", "u-a"}));
  EXPECT_EQ(signalled, QStringList{"u-b"});

  h.clock->advance(1000);
  h.repo->receive("u-a", "again");
  testing::drain();
  EXPECT_EQ(idsOf(list), (QStringList{"u-a", "u-c", "u-b"}));
  EXPECT_EQ(list.find("u-a")->lastText, "again");
  EXPECT_EQ(list.find("u-a")->unread, 2);
  EXPECT_EQ(signalled, (QStringList{"u-b", "u-a"}));

  list.refreshChat("u-c");
  testing::drain();
  EXPECT_EQ(signalled.size(), 2);
  EXPECT_EQ(h.repo->wholeReads, whole);
  // One read for the chat marked as read, one for the new message and one for the explicit
  // refresh, which found nothing new and so did not signal. The first messages of the three chats
  // were picked up by whole reads.
  EXPECT_EQ(h.repo->chatReads, 3);

  // A chat not listed yet comes with a whole read, which names no chat.
  h.repo->receive("u-new", "first");
  testing::drain();
  EXPECT_EQ(h.repo->wholeReads, whole + 1);
  EXPECT_EQ(idsOf(list).front(), "u-new");
  EXPECT_EQ(signalled.last(), QString());
}

TEST(ChatState, AOneChatReadNeverOverwritesANewerAnswer) {
  Holders h;
  ChatListNotifier list(h.session(), h.chats());
  h.repo->receive("u-a", "hi");
  testing::drain();
  ASSERT_TRUE(list.find("u-a"));
  h.repo->hold = true;
  // Looks the chat up afresh on each call, since an answer may replace the entries of the list.
  const auto unread = [&] { return list.find("u-a")->unread; };

  // Two reads of the chat answered out of order: the later one's answer stays.
  list.refreshChat("u-a");
  list.refreshChat("u-a");
  ASSERT_EQ(h.repo->heldChats.size(), 2u);
  h.repo->heldChats[1](std::optional(chat("u-a", 5, false, 7)));
  h.repo->heldChats[0](std::optional(chat("u-a", 5, false, 3)));
  EXPECT_EQ(unread(), 7);

  // A whole read started later and answered first stays too.
  list.refreshChat("u-a");
  list.refresh();
  // Only the order in which the reads started counts: the whole read began after the chat read, so
  // its 9 stays and the late 1 is dropped.
  h.repo->held.back()(std::vector<ChatSummary>{chat("u-a", 6, false, 9)});
  h.repo->heldChats.back()(std::optional(chat("u-a", 6, false, 1)));
  EXPECT_EQ(unread(), 9);

  // With a whole read under way, which may have read the chat before it changed, the chat
  // is read by another whole read.
  list.refresh();
  list.refreshChat("u-a");
  // One whole read was answered above, one is under way and the third comes from refreshChat,
  // which therefore adds nothing to heldChats.
  ASSERT_EQ(h.repo->held.size(), 3u);
  EXPECT_EQ(h.repo->heldChats.size(), 3u);
  h.repo->held[1](std::vector<ChatSummary>{chat("u-a", 7, false, 4)});
  h.repo->held[2](std::vector<ChatSummary>{chat("u-a", 7, false, 5)});
  EXPECT_EQ(unread(), 5);

  // A chat no longer listed, or a failed read, reads the whole list.
  list.refreshChat("u-a");
  // An empty answer does not simply remove the entry; it starts the fourth whole read, and that
  // one's answer replaces the list.
  h.repo->heldChats.back()(std::optional<ChatSummary>());
  ASSERT_EQ(h.repo->held.size(), 4u);
  h.repo->held.back()(std::vector<ChatSummary>{chat("u-b", 8)});
  EXPECT_EQ(idsOf(list), QStringList{"u-b"});
  list.refreshChat("u-b");
  h.repo->heldChats.back()(std::unexpected(MessagingError::badState("down")));
  // The failed chat read has started a fifth whole read. It is left unanswered here, so the list
  // must still show what it had.
  EXPECT_EQ(h.repo->held.size(), 5u);
  EXPECT_EQ(idsOf(list), QStringList{"u-b"});
}

TEST(ChatState, DraftsIgnoreBlanksAndRepeats) {
  Holders h;
  DraftsNotifier drafts(h.session());
  int changes = 0;
  QObject::connect(&drafts, &DraftsNotifier::changed, [&] { ++changes; });
  drafts.set("c", "  hi ");
  drafts.set("c", "  hi ");
  EXPECT_EQ(changes, 1);
  // The text is stored as typed, with its outer spaces; trimming matters only for deciding whether
  // it is blank.
  EXPECT_EQ(drafts.draftOf("c"), "  hi ");
  drafts.set("c", "   ");
  EXPECT_FALSE(drafts.drafts().contains("c"));
  // The blank text before this removed the draft, which was the second change. With no draft left,
  // another blank one signals nothing.
  drafts.set("c", "");
  EXPECT_EQ(changes, 2);
}

}  // namespace
}  // namespace orlind::app
