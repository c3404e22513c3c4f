// Chat flags, the screenshot block, the one-to-one timer and chat deletion over a real store.
#include "messenger/features/chat_settings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "chats/chats_fixture.h"
#include "messenger/base/outgoing_content.h"
#include "messenger/pipelines/chat_reads.h"
#include "messenger/pipelines/inbound/chat_state.h"
#include "messenger/records/backup/state.h"
#include "store/tables.h"

namespace orlind::messenger {
namespace {

using testing::kMe;

// The helpers read the store directly, not through the functions under test, so a wrong write
// can't be hidden by a matching wrong read.
class ChatSettingsTest : public testing::ChatsFixture {
 protected:
  // A failed read is recorded by EXPECT_TRUE and then falls back to default flags. A test that
  // expects the defaults therefore still fails when the read itself broke.
  store::ChatFlags flags(const std::string& chat) {
    auto db = shared->db();
    auto f = store::chats(*db).flags(chat);
    EXPECT_TRUE(f);
    return f ? *f : store::ChatFlags{};
  }
  store::ChatSettings settings(const std::string& chat) {
    auto db = shared->db();
    auto s = store::chats(*db).settings(chat);
    EXPECT_TRUE(s);
    return s ? *s : store::ChatSettings{};
  }
  // Counts by reading one page across every sub-feed, so the result is exact only up to the page
  // limit of 500.
  std::size_t messages_of(const std::string& chat) {
    auto db = shared->db();
    auto page = store::messages(*db).page(chat, store::SubFilter::any(), std::nullopt, 500);
    EXPECT_TRUE(page);
    return page ? page->size() : 0;
  }
  bool shrink_allowed() {
    auto db = shared->db();
    return backup::load(*db).value().allow_shrink;
  }
  // Empties the table and also the two vectors that outbox() appends to. Left alone, index 0 would
  // still name the recipient of an earlier read. Events and wakes are kept, so later checks on
  // them are totals since the test began.
  void clear_outbox() {
    auto db = shared->db();
    ASSERT_TRUE(db->connection().exec("DELETE FROM outbox"));
    recipients.clear();
    syncs.clear();
  }
};

TEST_F(ChatSettingsTest, FlagsRoundTripAndSyncOnlyWhatChanged) {
  // The values are muted, pinned and archived in that order, and nullopt leaves a flag as it is.
  ASSERT_TRUE(set_chat_flags_with(port(), "@bob", std::nullopt, true, std::nullopt));
  EXPECT_EQ(flags("@bob"), (store::ChatFlags{false, true, false}));  // the row was made
  auto sent = outbox();
  ASSERT_EQ(sent.size(), 1u);
  // The sync is addressed to the account itself, so the separate mark for copying an item to the
  // own devices stays off.
  EXPECT_EQ(recipients[0], kMe);
  EXPECT_FALSE(syncs[0]);
  const auto& sync = sent[0].chat_state_sync();
  EXPECT_EQ(sync.conversation().user_id(), "@bob");
  EXPECT_TRUE(sync.has_pinned() && sync.pinned());
  // Presence matters here: a field set to false would tell the other devices to clear the flag,
  // while an absent one leaves theirs alone.
  EXPECT_FALSE(sync.has_muted() || sync.has_archived() || sync.deleted());
  EXPECT_EQ(events_of<events::ChatChanged>().size(), 1u);
  EXPECT_EQ(wakes, 1);

  // The same values again, or no value at all: nothing written, queued or announced.
  clear_outbox();
  ASSERT_TRUE(set_chat_flags_with(port(), "@bob", false, true, false));
  ASSERT_TRUE(set_chat_flags_with(port(), "@bob", std::nullopt, std::nullopt, std::nullopt));
  EXPECT_TRUE(outbox().empty());
  // Still 1 because events were not cleared: this is the one from the first call.
  EXPECT_EQ(events_of<events::ChatChanged>().size(), 1u);
  EXPECT_EQ(wakes, 1);

  // Pinned is not passed, so the true expected for it below must survive from the first call.
  ASSERT_TRUE(set_chat_flags_with(port(), "@bob", true, std::nullopt, true));
  EXPECT_EQ(flags("@bob"), (store::ChatFlags{true, true, true}));
  put("@bob", 5);
  auto list = list_chats(*shared);
  ASSERT_TRUE(list && list->size() == 1);
  EXPECT_TRUE((*list)[0].chat.muted && (*list)[0].chat.pinned && (*list)[0].chat.archived);
}

TEST_F(ChatSettingsTest, ScreenshotBlockSyncsOnceAndAGroupChatIsNamedByItsId) {
  // After "g:" come 32 hex digits, which make the 16 bytes expected in the sync's group id.
  const std::string group = "g:000102030405060708090a0b0c0d0e0f";
  ASSERT_TRUE(set_chat_block_screenshots_with(port(), group, true));
  // The repeat changes nothing, so the single outbox row and single event below both belong to the
  // first call.
  ASSERT_TRUE(set_chat_block_screenshots_with(port(), group, true));
  EXPECT_TRUE(settings(group).secure);
  auto sent = outbox();
  ASSERT_EQ(sent.size(), 1u);
  const auto& sync = sent[0].chat_state_sync();
  EXPECT_EQ(sync.conversation().group_id().size(), 16u);
  EXPECT_TRUE(sync.has_block_screenshots() && sync.block_screenshots());
  EXPECT_EQ(events_of<events::ChatChanged>().size(), 1u);
}

TEST_F(ChatSettingsTest, AFailedWriteRollsBackAndAnnouncesNothing) {
  {
    auto db = shared->db();
    // Only the queueing step can fail now, as the tables for flags, settings and messages are
    // intact. Defaults read back below therefore show that the change and its queued item stand or
    // fall together.
    ASSERT_TRUE(db->connection().exec("DROP TABLE outbox"));
  }
  EXPECT_FALSE(set_chat_flags_with(port(), "@bob", true, std::nullopt, std::nullopt));
  EXPECT_FALSE(set_chat_timer_with(port(), "@bob", 60));
  EXPECT_EQ(flags("@bob"), store::ChatFlags{});
  EXPECT_EQ(settings("@bob").expires_in, 0u);
  EXPECT_EQ(messages_of("@bob"), 0u);  // no notice line either
  EXPECT_TRUE(events.empty());
  EXPECT_EQ(wakes, 0);
}

TEST_F(ChatSettingsTest, RefusedArguments) {
  // Each call is kept as a lambda and runs only in the loop below, while the messenger is still
  // open. The two bad timers sit just outside the range: 4 is under 5, and 31'536'001 is one
  // second over 365 * 86'400.
  struct Case {
    const char* what;
    std::function<std::expected<void, MessengerError>()> call;
    MessengerError error;
  } cases[] = {
      {"flags, no chat", [&] { return set_chat_flags_with(port(), "", true, {}, {}); },
       MessengerError::invalid("peer_user_id is empty")},
      {"screenshots, no chat", [&] { return set_chat_block_screenshots_with(port(), "", true); },
       MessengerError::invalid("peer_user_id is empty")},
      {"timer, no chat", [&] { return set_chat_timer_with(port(), "", 60); },
       MessengerError::invalid("peer_user_id is empty")},
      {"timer 4 s", [&] { return set_chat_timer_with(port(), "@bob", 4); },
       MessengerError::invalid("the timer must be 0 or 5 seconds to 365 days")},
      {"timer over a year", [&] { return set_chat_timer_with(port(), "@bob", 31'536'001); },
       MessengerError::invalid("the timer must be 0 or 5 seconds to 365 days")},
      {"group: its state carries the timer",
       [&] { return set_chat_timer_with(port(), "g:000102030405060708090a0b0c0d0e0f", 60); },
       MessengerError::invalid("a group's timer changes with its state")},
  };
  for (const auto& c : cases) {
    auto r = c.call();
    ASSERT_FALSE(r) << c.what;
    EXPECT_EQ(r.error().kind, c.error.kind) << c.what;
    EXPECT_EQ(r.error().text(), c.error.text()) << c.what;
  }
  // The arguments below are all valid, so only the closed state can refuse them. The port asks for
  // it through a callback that reads this member.
  closed = true;
  // The list is built in full before the first check, so all four calls have run by then.
  for (const auto& r :
       {set_chat_flags_with(port(), "@bob", true, {}, {}),
        set_chat_block_screenshots_with(port(), "@bob", true),
        set_chat_timer_with(port(), "@bob", 60), delete_chat_with(port(), typing, "@bob")}) {
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), "messenger is closed");
  }
  EXPECT_TRUE(outbox().empty());
  EXPECT_TRUE(events.empty());
}

TEST_F(ChatSettingsTest, TimerChangesGrowTheVersionWriteANoticeAndTellThePeer) {
  // Starting from 0, the first 0 is skipped, 5 becomes version 1, 31'536'000 version 2, its repeat
  // is skipped, and the last 0 becomes version 3. Turning the timer off is thus a change like any
  // other and raises the version.
  for (std::uint32_t s : {0u, 5u, 31'536'000u, 31'536'000u, 0u})
    ASSERT_TRUE(set_chat_timer_with(port(), "@bob", s)) << s;
  // 0 and the repeat were no change: three versions.
  const auto st = settings("@bob");
  EXPECT_EQ(st.expires_in, 0u);
  EXPECT_EQ(st.expires_version, 3u);
  EXPECT_TRUE(st.expires_mine);
  auto sent = outbox();
  ASSERT_EQ(sent.size(), 3u);
  std::vector<std::uint32_t> versions, seconds;
  for (std::size_t i = 0; i < sent.size(); ++i) {
    // Unlike flags, a timer concerns both sides: the item goes to the peer and is also marked for
    // the account's own devices.
    EXPECT_EQ(recipients[i], "@bob");
    EXPECT_TRUE(syncs[i]);
    versions.push_back(sent[i].expiry_timer().version());
    seconds.push_back(sent[i].expiry_timer().expires_in_s());
    // The manual clock is not moved in this test, so exact equality holds for all three changes.
    EXPECT_EQ(sent[i].expiry_timer().changed_at_ms(), clock.wall_ms());
  }
  EXPECT_EQ(versions, (std::vector<std::uint32_t>{1, 2, 3}));
  EXPECT_EQ(seconds, (std::vector<std::uint32_t>{5, 31'536'000, 0}));
  EXPECT_EQ(messages_of("@bob"), 3u);  // one notice line per change
  // Under the id the account's other devices derive when the change reaches them, so the
  // synced change adds no second line there.
  for (std::uint32_t v : {1u, 2u, 3u}) {
    auto db = shared->db();
    auto line = store::messages(*db).find(inbound::timer_notice_id("@bob", v, kMe));
    // The first half checks that the read worked, the second that a row with this id exists.
    ASSERT_TRUE(line && *line) << v;
  }
  // Each change: the notice's messageAdded, then chatChanged.
  ASSERT_EQ(events.size(), 6u);
  EXPECT_TRUE(std::holds_alternative<events::MessageAdded>(events[0]));
  EXPECT_TRUE(std::holds_alternative<events::ChatChanged>(events[1]));
  EXPECT_EQ(wakes, 3);
}

TEST_F(ChatSettingsTest, DeletingAChatRemovesItsRowsAndSyncsUpToItsNewestTime) {
  // One hour ahead of the clock. A sync that used the current time as its bound would not cover
  // this message on the other devices.
  const std::int64_t future = clock.wall_ms() + 3'600'000;  // a peer's clock runs ahead
  // Still being sent, so it can have a queued item that must go away together with the message.
  const std::string mine = put("@bob", clock.wall_ms() - 10, "out", [](auto& m) {
    m.outgoing = true;
    m.status = store::MessageStatus::sending;
  });
  put("@bob", future, "from the future");
  const std::string kept = put("@carol", 5, "stays");
  {
    auto db = shared->db();
    // The same item is stored twice below, bound once to each message. Only the binding tells the
    // rows apart, so the deletion has to choose by message id.
    store::OutboxItem item = outbound::outbox_item("@bob", v1::Content{}, true, true);
    ASSERT_TRUE(store::outbox(*db).insert(mine, item, false));
    ASSERT_TRUE(store::outbox(*db).insert(kept, item, false));
    ASSERT_TRUE(store::reactions(*db).set(mine, "@bob", "👍", 1));
    ASSERT_TRUE(store::chats(*db).set_flags("@bob", true, true, false));
  }
  typing.in()->emplace("@bob", std::pair{clock.monotonic(), 0u});
  // Checked before the call, so that the true read afterwards can only come from the deletion.
  EXPECT_FALSE(shrink_allowed());

  ASSERT_TRUE(delete_chat_with(port(), typing, "@bob"));
  EXPECT_TRUE(shrink_allowed()) << "the next backup may hold less than the last one";
  EXPECT_EQ(messages_of("@bob"), 0u);
  EXPECT_EQ(messages_of("@carol"), 1u);
  EXPECT_EQ(flags("@bob"), store::ChatFlags{});  // the row went with its settings
  {
    auto db = shared->db();
    auto reactions = store::reactions(*db).counts(mine, kMe);
    ASSERT_TRUE(reactions);
    EXPECT_TRUE(reactions->empty());
    auto bound = store::outbox(*db).has_message(mine);
    ASSERT_TRUE(bound);
    EXPECT_FALSE(*bound);
    auto other = store::outbox(*db).has_message(kept);
    ASSERT_TRUE(other);
    EXPECT_TRUE(*other);
  }
  auto sent = outbox();
  // Index 0 is the item bound to the kept message, and index 1 is the sync the deletion queued
  // after it. The item bound to the deleted message would have made three.
  ASSERT_EQ(sent.size(), 2u);
  const auto& sync = sent[1].chat_state_sync();
  EXPECT_EQ(recipients[1], kMe);
  EXPECT_TRUE(sync.deleted());
  EXPECT_EQ(sync.deleted_up_to_ms(), future);
  // Deletion resets the local flags, but the sync names none of them: the deleted mark stands
  // alone.
  EXPECT_FALSE(sync.has_muted() || sync.has_pinned() || sync.has_archived());
  EXPECT_FALSE(typing.in()->contains("@bob"));
  // One event for the whole chat, though two messages were removed.
  ASSERT_EQ(events_of<events::ChatChanged>().size(), 1u);
  EXPECT_EQ(events_of<events::ChatChanged>()[0].chat_id, "@bob");
  EXPECT_EQ(wakes, 1);
  auto list = list_chats(*shared);
  ASSERT_TRUE(list);
  ASSERT_EQ(list->size(), 1u);
  EXPECT_EQ((*list)[0].chat.peer, "@carol");
}

}  // namespace
}  // namespace orlind::messenger
