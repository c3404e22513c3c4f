// Read state: marking read, markers from other devices, recounts and chat deletion.

#include "store/store_test_support.h"
#include "store/tables.h"
#include "util/encoding.h"
#include "util/expected.h"

namespace orlind::store {
namespace {

using testing::RawDb;

// Puts each message in the "alice" chat, the one row that set_chat, state and unread work on.
StoredMessage msg(std::string id, std::int64_t sent_at, bool outgoing = false) {
  return testing::message(std::move(id), "alice", sent_at, outgoing);
}

class ReadMarkers : public testing::StoreFixture {
 protected:
  // Chat rows are keyed by a tag derived from the store's keys, not by the plain name. SQLite's
  // hex() gives upper-case digits, so the other side goes through upper() to match.
  std::string where() {
    return " WHERE hex(tag) = upper('" + util::to_hex(store.keys().tag("alice")) + "')";
  }
  // Writes straight to the database file to set up states the store calls might not produce. It is
  // an UPDATE, so it changes nothing until the chat row exists: insert a message first.
  void set_chat(const std::string& assignments) {
    RawDb db(path);
    db.exec("UPDATE chats SET " + assignments + where());
  }
  // An ASSERT cannot be used in a function that returns a value, so a failed or empty read is
  // reported by EXPECT and a default ReadState is returned instead of dereferencing nothing.
  ReadState state() {
    auto s = store::chats(store).read_state("alice");
    EXPECT_TRUE(s && *s);
    return s && *s ? **s : ReadState{};
  }
  std::uint32_t unread() { return state().unread; }
};

TEST_F(ReadMarkers, MarkReadMovesToTheNewestIncomingMessage) {
  EXPECT_EQ(store::chats(store).mark_read("alice").value(), std::nullopt);  // no row
  insert(msg("a", 10));
  insert(msg("c", 20));
  insert(msg("b", 20));
  insert(msg("out", 30, true));
  ASSERT_EQ(unread(), 3u);
  auto marker = store::chats(store).mark_read("alice");
  ASSERT_TRUE(marker) << marker.error().message();
  // Equal times: the greater id wins; outgoing messages are not read markers.
  EXPECT_EQ(*marker, std::optional(std::pair<std::string, std::int64_t>("c", 20)));
  EXPECT_EQ(state(), (ReadState{0, 20, "c"}));
  // Nothing unread: nothing changes, even with a newer incoming message.
  set_chat("unread = 0");
  // "a" at 40 is now newer than the marker at 20. With the count at 0 the marker must still stay
  // on "c".
  RawDb(path).exec("UPDATE messages SET sent_at = 40 WHERE id = 'a'");
  EXPECT_EQ(store::chats(store).mark_read("alice").value(), std::nullopt);
  EXPECT_EQ(state().read_id, "c");
}

// The id and the time of the marker move separately: the call reports "a" with its own time 10 and
// stores "a" as read_id, while read_at stays at the later 50.
TEST_F(ReadMarkers, MarkReadKeepsALaterReadAt) {
  insert(msg("a", 10));
  set_chat("read_at = 50, unread = 2");
  EXPECT_EQ(store::chats(store).mark_read("alice").value(),
            std::optional(std::pair<std::string, std::int64_t>("a", 10)));
  EXPECT_EQ(state(), (ReadState{0, 50, "a"}));
}

// An outgoing message gives no marker to report, so the result is empty and read_at and read_id
// stay unset, yet the count of 4 still drops to 0.
TEST_F(ReadMarkers, MarkReadWithoutIncomingClearsTheCountOnly) {
  insert(msg("out", 10, true));
  set_chat("unread = 4");
  EXPECT_EQ(store::chats(store).mark_read("alice").value(), std::nullopt);
  EXPECT_EQ(state(), (ReadState{0, 0, std::nullopt}));
}

TEST_F(ReadMarkers, ReportedMarkerUsesTheKnownMessagesTime) {
  insert(msg("a", 10));
  insert(msg("b", 20));
  insert(msg("c", 30));
  // Known here: its own sent_at wins over the reporter's time.
  EXPECT_FALSE(store::chats(store).apply_read_marker("alice", {"b", 999}).value());
  EXPECT_EQ(state(), (ReadState{1, 20, "b"}));
  // Unknown: the reported time is used; "c" at that very time is still after it.
  EXPECT_FALSE(store::chats(store).apply_read_marker("alice", {"zzz", 30}).value());
  EXPECT_EQ(state(), (ReadState{1, 30, "zzz"}));
  // In these tests the result is true only here, where the marker brings a nonzero count down to
  // 0. A marker may name an id that has no stored message.
  EXPECT_TRUE(store::chats(store).apply_read_marker("alice", {"yyy", 31}).value());
  EXPECT_EQ(state(), (ReadState{0, 31, "yyy"}));
}

TEST_F(ReadMarkers, OlderMarkerKeepsTheMarkerButStillLowersTheCount) {
  insert(msg("a", 10));
  insert(msg("b", 20));
  set_chat("read_at = 15, read_id = 'x', unread = 5");
  // The marker at 15 is later than the reported 10, so it stays. Only "b" at 20 lies after it,
  // which brings the count from 5 to 1.
  EXPECT_FALSE(store::chats(store).apply_read_marker("alice", {"a", 10}).value());
  EXPECT_EQ(state(), (ReadState{1, 15, "x"}));
}

// Messages are ordered by time and then by id, so with the marker on "a" at 20, "b" at 20 still
// comes after it. The recount from the stored marker must give the same answer.
TEST_F(ReadMarkers, MarkerOnOneOfTwoEqualTimesLeavesTheOtherUnread) {
  insert(msg("a", 20));
  insert(msg("b", 20));
  EXPECT_FALSE(store::chats(store).apply_read_marker("alice", {"a", 20}).value());
  EXPECT_EQ(state(), (ReadState{1, 20, "a"}));
  ASSERT_TRUE(store::chats(store).recount_unread(store.keys().tag("alice")));
  EXPECT_EQ(unread(), 1u);
}

TEST_F(ReadMarkers, MarkerForAChatWithoutRowCreatesIt) {
  EXPECT_FALSE(store::chats(store).apply_read_marker("alice", {"m", 42}).value());
  EXPECT_EQ(state(), (ReadState{0, 42, "m"}));
  EXPECT_EQ(store::chats(store).all().value().size(), 0u);  // no message, so not listed
}

// Recounts use the rule insertion counts by: notices, group events, thread
// replies and calls other than incoming missed ones never count.
TEST_F(ReadMarkers, RecountsAgreeWithTheInsertionRule) {
  StoredMessage missed = msg("missed", 10);
  missed.call = CallRecord{{1}, false, CallOutcome::Missed, 0, 0};
  StoredMessage answered = msg("answered", 11);
  answered.call = CallRecord{{2}, false, CallOutcome::Answered, 0, 0};
  StoredMessage notice = msg("notice", 12);
  notice.notice = StoredNotice{1, "alice", 60, 0, ""};
  StoredMessage event = msg("event", 13);
  event.system = StoredGroupEvent{};
  StoredMessage reply = msg("reply", 14);
  reply.thread_root = "root";
  StoredMessage text = msg("text", 15);
  for (const auto& m : {missed, answered, notice, event, reply, text}) insert(m);
  ASSERT_EQ(unread(), 2u);  // the missed call and the text

  // A stale count (as an older version could leave) is brought down to the rule.
  set_chat("unread = 9");
  // A marker at time 0 precedes all six messages and so reads none of them; what is left to see is
  // the recount from 9 to 2.
  EXPECT_FALSE(store::chats(store).apply_read_marker("alice", {"none", 0}).value());
  EXPECT_EQ(unread(), 2u);
  set_chat("unread = 9");
  ASSERT_TRUE(store::chats(store).recount_unread(store.keys().tag("alice")));
  EXPECT_EQ(unread(), 2u);

  // Deleting a message that never counted leaves the count right.
  ASSERT_TRUE(store::messages(store).remove("answered").value());
  EXPECT_EQ(unread(), 2u);
  ASSERT_TRUE(store::messages(store).remove("text").value());
  EXPECT_EQ(unread(), 1u);
}

// Two messages match the rule but the stored count is 1, and the lower number is kept.
TEST_F(ReadMarkers, RecountNeverRaises) {
  insert(msg("a", 10));
  insert(msg("b", 20));
  set_chat("unread = 1");
  ASSERT_TRUE(store::chats(store).recount_unread(store.keys().tag("alice")));
  EXPECT_EQ(unread(), 1u);
}

// The count is read as unsigned: converting -3 directly to 32 bits would give 4294967293.
TEST_F(ReadMarkers, NegativeStoredCountReadsAsZero) {
  insert(msg("a", 10));
  set_chat("unread = -3");
  EXPECT_EQ(unread(), 0u);
  // An unknown chat is a successful read with no value, not an error.
  EXPECT_EQ(store::chats(store).read_state("nobody").value(), std::nullopt);
}

class DeleteChat : public ReadMarkers {
 protected:
  // The times 10, 20 and 30 let a cutoff of 25 split the chat. The dependent rows all belong to
  // the two older messages.
  void SetUp() override {
    insert(msg("old-in", 10));
    insert(msg("old-out", 20, true));
    insert(msg("new-in", 30));
    ASSERT_TRUE(store::reactions(store).set("old-in", "bob", "A", 1));
    ASSERT_TRUE(store::receipts(store).record("old-out", "alice", 1, 1));
    TransferRow t;
    t.message_id = "old-in";
    t.job.peer_user_id = "alice";
    ASSERT_TRUE(store::transfers(store).put(t));
    OutboxItem item;
    item.peer_user_id = "alice";
    ASSERT_TRUE(store::outbox(store).insert("old-out", item, false));
    ASSERT_TRUE(store::outbox(store).insert("old-out", item, false));
    // Two outbox rows belong to the same message, and only the second is prepared, so a deletion
    // can be seen to treat them differently.
    RawDb(path).exec("UPDATE outbox SET prepared = X'00' WHERE n = 2");
    ASSERT_TRUE(store::chats(store).set_flags("alice", true, true, false));
  }
  std::string rows(const std::string& sql) { return RawDb(path).one(sql); }
};

TEST_F(DeleteChat, EverythingGoesWithTheLargestTime) {
  EXPECT_TRUE(store::chats(store).remove("alice", INT64_MAX).value());
  EXPECT_EQ(rows("SELECT COUNT(*) FROM messages"), "0");
  EXPECT_EQ(rows("SELECT COUNT(*) FROM reactions"), "0");
  EXPECT_EQ(rows("SELECT COUNT(*) FROM transfers"), "0");
  EXPECT_EQ(rows("SELECT COUNT(*) FROM receipts"), "0");
  EXPECT_EQ(rows("SELECT COUNT(*) FROM chats"), "0");
  // The prepared row is on its way and is still sent.
  EXPECT_EQ(rows("SELECT group_concat(n) FROM outbox"), "2");
  // A fresh row starts over.
  EXPECT_EQ(store::chats(store).flags("alice").value(), ChatFlags{});
  // The outbox row left behind does not count as something to delete, so a repeated call returns
  // false.
  EXPECT_FALSE(store::chats(store).remove("alice", INT64_MAX).value());
  EXPECT_FALSE(store::chats(store).remove("nobody", INT64_MAX).value());
}

TEST_F(DeleteChat, UpToATimeKeepsNewerMessagesAndTheRow) {
  set_chat("unread = 2");
  EXPECT_TRUE(store::chats(store).remove("alice", 25).value());
  EXPECT_EQ(rows("SELECT group_concat(id) FROM messages"), "new-in");
  EXPECT_EQ(unread(), 1u);
  EXPECT_TRUE(store::chats(store).flags("alice").value().muted);
  // The chat row is still there, but no message is at or before 25, so nothing is deleted and the
  // result is false.
  EXPECT_FALSE(store::chats(store).remove("alice", 25).value());
}

TEST_F(DeleteChat, RowWithoutMessagesStillCountsAsDeleted) {
  ASSERT_TRUE(store::chats(store).ensure("bob"));
  EXPECT_TRUE(store::chats(store).remove("bob", INT64_MAX).value());
  EXPECT_EQ(store::chats(store).read_state("bob").value(), std::nullopt);
}

// The removal succeeds inside the callback, and the error returned afterwards must undo it. Two
// outbox rows at the end show that the unprepared one came back too.
TEST_F(DeleteChat, IsAllOrNothingInsideATransaction) {
  auto failed = store.atomically([](Store& s) -> std::expected<void, StoreError> {
    ORLIND_TRY(store::chats(s).remove("alice", INT64_MAX));
    return std::unexpected(StoreError::database("caller gave up"));
  });
  ASSERT_FALSE(failed);
  EXPECT_EQ(rows("SELECT COUNT(*) FROM messages"), "3");
  EXPECT_EQ(rows("SELECT COUNT(*) FROM outbox"), "2");
}

}  // namespace
}  // namespace orlind::store
