// Message changes: edits, deletions, statuses, receipts, reactions and timers.

#include <limits>

#include "store/store_test_support.h"
#include "store/tables.h"

namespace orlind::store {
namespace {

using testing::RawDb;

// The message gets the text "text of " followed by its id, which the removal test relies on.
StoredMessage msg(std::string id, std::string peer, std::int64_t sent_at, bool outgoing = false) {
  return testing::message(std::move(id), std::move(peer), sent_at, outgoing);
}

// Holds helpers for checking both sides: get reads a message back through the store, while count
// looks at the table over a separate raw connection and so sees only what was committed.
class Changes : public testing::StoreFixture {
 protected:
  // A failed or empty lookup is reported and then answered with a default message, so the calling
  // test continues without dereferencing an empty result.
  StoredMessage get(const std::string& id) {
    auto m = store::messages(store).find(id);
    EXPECT_TRUE(m && *m);
    return m && *m ? **m : StoredMessage{};
  }
  std::string count(const std::string& table, const std::string& id) {
    RawDb db(path);
    return db.one("SELECT COUNT(*) FROM " + table + " WHERE message_id = '" + id + "'");
  }
  // Checks only that the write did not fail. Whether it changed anything is ignored, so tests
  // about that call set directly.
  void react(const std::string& id, const std::string& who, const std::string& emoji,
             std::int64_t at) {
    auto r = store::reactions(store).set(id, who, emoji, at);
    ASSERT_TRUE(r) << r.error().message();
  }
};

// An edit has three outcomes: an error, an empty optional when it does not apply, and the updated
// message when it does. The time must be strictly greater than that of the last edit.
TEST_F(Changes, EditsApplyOnlyWhenNewerAndNotDeleted) {
  insert(msg("m1", "alice", 10));
  auto first = store::messages(store).edit("m1", "one", 100);
  ASSERT_TRUE(first && *first);
  EXPECT_EQ((*first)->text, "one");
  EXPECT_EQ((*first)->edited_at, 100);
  EXPECT_EQ(get("m1").text, "one");

  // An equal time and an older one are both ignored.
  EXPECT_EQ(store::messages(store).edit("m1", "same", 100).value(), std::nullopt);
  EXPECT_EQ(store::messages(store).edit("m1", "older", 50).value(), std::nullopt);
  EXPECT_EQ(get("m1").text, "one");
  EXPECT_EQ(store::messages(store).edit("missing", "x", 1).value(), std::nullopt);

  ASSERT_TRUE(store::messages(store).mark_deleted("m1").value());
  // Time 500 is newer than the last edit at 100, so the deletion alone is the reason for the
  // refusal.
  EXPECT_EQ(store::messages(store).edit("m1", "after", 500).value(), std::nullopt);
  EXPECT_TRUE(get("m1").text.empty());
}

TEST_F(Changes, RecordEditsNeedTheirRecordAndReplaceItWhole) {
  StoredMessage plain = msg("p", "alice", 1);
  insert(plain);
  // A message without a poll does not gain one through an edit. The text is not changed either, as
  // the comparison of the whole message below shows.
  EXPECT_EQ(store::messages(store).edit_poll("p", "q", StoredPoll{}, 5).value(), std::nullopt);
  EXPECT_EQ(store::messages(store).edit_location("p", "q", StoredLocation{}, 5).value(),
            std::nullopt);
  EXPECT_EQ(get("p"), plain);

  StoredMessage with = msg("l", "alice", 2);
  with.location = StoredLocation{};
  with.location->lat = 1.5;
  with.location->lon = 2.5;
  insert(with);
  StoredLocation moved;
  moved.lat = 10;
  moved.lon = 20;
  auto edited = store::messages(store).edit_location("l", "here now", moved, 9);
  ASSERT_TRUE(edited && *edited);
  // The new position replaces the old one and the text changes in the same edit.
  EXPECT_EQ(get("l").location, moved);
  EXPECT_EQ(get("l").text, "here now");

  // A position that is not finite has no stored form: refused, row unchanged.
  // An accuracy that is not finite is kept as 0.
  StoredLocation nowhere = moved;
  // The edit times 10 and 11 are newer than the applied 9, so only the bad coordinate can cause
  // the refusal.
  nowhere.lat = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(store::messages(store).edit_location("l", "nowhere", nowhere, 10).value(),
            std::nullopt);
  nowhere.lat = 1;
  nowhere.lon = std::numeric_limits<double>::infinity();
  EXPECT_EQ(store::messages(store).edit_location("l", "nowhere", nowhere, 11).value(),
            std::nullopt);
  EXPECT_EQ(get("l").text, "here now");
  StoredLocation vague = moved;
  vague.accuracy_m = std::numeric_limits<double>::infinity();
  // The value is an optional, so this also proves that the edit was applied and not merely that no
  // error came back.
  ASSERT_TRUE(store::messages(store).edit_location("l", "vague", vague, 12).value());
  EXPECT_EQ(get("l").location->accuracy_m, 0);
}

// Deleting leaves a row behind with its sender, call and notice, while text, reply link and
// buttons go. Reactions and transfers are removed from their own tables, but receipts stay.
TEST_F(Changes, MarkDeletedKeepsTheTombstonesIdentityAndDropsContent) {
  StoredMessage m = msg("m1", "g:01", 10);
  m.sender = "bob";
  m.reply_to = "m0";
  m.call = CallRecord{{1}, false, CallOutcome::Missed, 5, 0};
  m.notice = StoredNotice{1, "bob", 60, 0, ""};
  m.buttons.push_back(StoredButton{});
  insert(m);
  react("m1", "carol", "+1", 1);
  ASSERT_TRUE(store::receipts(store).record("m1", "carol", 1, 1).value());
  TransferRow t;
  // Only the keys are filled in, since the row merely has to exist to show that it is removed.
  t.message_id = "m1";
  t.job.peer_user_id = "g:01";
  ASSERT_TRUE(store::transfers(store).put(t).value());

  auto tomb = store::messages(store).mark_deleted("m1");
  ASSERT_TRUE(tomb && *tomb);
  const StoredMessage back = get("m1");
  EXPECT_TRUE(back.deleted);
  EXPECT_TRUE(back.text.empty());
  EXPECT_FALSE(back.reply_to);
  EXPECT_TRUE(back.buttons.empty());
  EXPECT_EQ(back.sender, m.sender);
  EXPECT_EQ(back.call, m.call);
  EXPECT_EQ(back.notice, m.notice);
  // The returned message has to equal what a fresh read gives, so a caller can use it without
  // loading the row again.
  EXPECT_EQ(back, **tomb);
  EXPECT_EQ(count("reactions", "m1"), "0");
  EXPECT_EQ(count("transfers", "m1"), "0");
  EXPECT_EQ(count("receipts", "m1"), "1");
  RawDb db(path);
  // The reply link is also checked in the row's quote_of column, because a cleared body alone
  // would not show that the column was reset.
  EXPECT_EQ(db.one("SELECT quote_of IS NULL FROM messages WHERE id = 'm1'"), "1");

  // A second deletion changes nothing and reports that with an empty result, not an error.
  EXPECT_EQ(store::messages(store).mark_deleted("m1").value(), std::nullopt);
}

// Unlike mark_deleted, remove takes the row away entirely, and its receipts with it. The unread
// count drops from 2 to 1 because the removed message was an unread one.
TEST_F(Changes, DeleteMessageRemovesItsRowsAndRecountsUnread) {
  insert(msg("a", "alice", 10));
  insert(msg("b", "alice", 20));
  react("a", "alice", "x", 1);
  ASSERT_TRUE(store::receipts(store).record("a", "alice", 1, 2).value());
  ASSERT_EQ(store::chats(store).read_state("alice").value()->unread, 2u);

  auto gone = store::messages(store).remove("a");
  ASSERT_TRUE(gone && *gone);
  // The result is the message as it was before removal, the last chance for a caller to see its
  // content.
  EXPECT_EQ((*gone)->text, "text of a");
  EXPECT_EQ(store::messages(store).find("a").value(), std::nullopt);
  EXPECT_EQ(count("reactions", "a"), "0");
  EXPECT_EQ(count("receipts", "a"), "0");
  EXPECT_EQ(store::chats(store).read_state("alice").value()->unread, 1u);
  EXPECT_EQ(store::messages(store).remove("a").value(), std::nullopt);
}

// The forward rule holds among sent, delivered and read. The table also lets a read message go to
// failed or sending, and lets a failed one go to sent or read.
TEST_F(Changes, StatusMovesOnlyForward) {
  using S = MessageStatus;
  struct Case {
    S from;
    S to;
    bool applies;
  };
  const Case cases[] = {
      {S::sending, S::sent, true},    {S::sent, S::delivered, true},
      {S::delivered, S::read, true},  {S::sending, S::read, true},
      {S::sent, S::sent, false},      {S::delivered, S::sent, false},
      {S::read, S::delivered, false}, {S::read, S::sent, false},
      {S::read, S::failed, true},     {S::read, S::sending, true},
      {S::failed, S::read, true},     {S::failed, S::sent, true},
      {S::failed, S::sending, true},  {S::delivered, S::failed, true},
  };
  int i = 0;
  for (const auto& c : cases) {
    // Each case gets its own id, so no case starts from the status an earlier one left behind.
    const std::string id = "s" + std::to_string(i++);
    StoredMessage m = msg(id, "alice", i, true);
    m.status = c.from;
    insert(m);
    auto moved = store::messages(store).set_status(id, c.to);
    ASSERT_TRUE(moved) << moved.error().message();
    // A move that does not apply is an empty value and not an error. The stored status is checked
    // separately below, so a wrong report and a wrong write show up as different failures.
    EXPECT_EQ(moved->has_value(), c.applies)
        << int(status_code(c.from)) << " -> " << int(status_code(c.to));
    EXPECT_EQ(get(id).status, c.applies ? c.to : c.from)
        << int(status_code(c.from)) << " -> " << int(status_code(c.to));
    if (c.applies) {
      EXPECT_EQ((*moved)->status, c.to);
    }
  }
  // Incoming messages refuse all five statuses, whatever their order.
  insert(msg("in", "alice", 100));
  for (S s : {S::sending, S::sent, S::delivered, S::failed, S::read})
    EXPECT_EQ(store::messages(store).set_status("in", s).value(), std::nullopt);
  EXPECT_EQ(store::messages(store).set_status("missing", S::sent).value(), std::nullopt);
}

// A receipt is kept per message, person and device, and its kind can only grow. The result says
// whether the row changed: a first receipt of kind 0 counts as a change, and repeating it does
// not.
TEST_F(Changes, ReceiptKindsOnlyRiseAndKeepExpected) {
  EXPECT_TRUE(store::receipts(store).record("m", "bob", 1, 0).value());
  EXPECT_FALSE(store::receipts(store).record("m", "bob", 1, 0).value());
  EXPECT_TRUE(store::receipts(store).record("m", "bob", 1, 2).value());
  // Device 1 already has kind 2, so a late receipt of kind 1 is ignored and not treated as an
  // error.
  EXPECT_FALSE(store::receipts(store).record("m", "bob", 1, 1).value());
  EXPECT_TRUE(store::receipts(store).record("m", "bob", 2, 1).value());
  RawDb db(path);
  // Each entry reads device:kind:expected, so "1:2:0" is device 1 at kind 2 with no expected mark.
  // The inner query sorts the rows to keep the joined text stable.
  EXPECT_EQ(db.one("SELECT group_concat(device || ':' || kind || ':' || expected) FROM "
                   "(SELECT * FROM receipts ORDER BY device)"),
            "1:2:0,2:1:0");
  // Sets the mark directly so that the next receipt updates a marked row. The kind rises from 1 to
  // 2 and the mark has to stay 1.
  db.exec("UPDATE receipts SET expected = 1 WHERE device = 2");
  EXPECT_TRUE(store::receipts(store).record("m", "bob", 2, 2).value());
  EXPECT_EQ(db.one("SELECT kind || ':' || expected FROM receipts WHERE device = 2"), "2:1");
}

// Once devices are recorded as expected, they decide the status and not the member list. All of
// them must have answered before the message counts as delivered.
TEST_F(Changes, GroupReceiptStatusWithExpectedDevices) {
  const std::vector<std::string> members = {"bob", "carol"};
  ASSERT_TRUE(store::receipts(store).expect("m", "bob", 1));
  ASSERT_TRUE(store::receipts(store).expect("m", "bob", 2));
  EXPECT_EQ(store::receipts(store).group_status("m", members).value(), std::nullopt);
  ASSERT_TRUE(store::receipts(store).record("m", "bob", 1, 1).value());
  // One of two expected devices: not delivered yet.
  EXPECT_EQ(store::receipts(store).group_status("m", members).value(), std::nullopt);
  ASSERT_TRUE(store::receipts(store).record("m", "bob", 2, 2).value());
  // Carol was never sent to, so only Bob's devices count.
  EXPECT_EQ(store::receipts(store).group_status("m", members).value(), MessageStatus::read);
  // Sending to a device again keeps the receipt it already gave.
  ASSERT_TRUE(store::receipts(store).expect("m", "bob", 2));
  EXPECT_EQ(store::receipts(store).group_status("m", members).value(), MessageStatus::read);
  // Each entry is the kind followed by the expected mark: kind 1 for device 1 and kind 2 for
  // device 2, both still marked.
  EXPECT_EQ(RawDb(path).one("SELECT group_concat(kind || expected) FROM receipts"), "11,21");
}

// With no expected devices, the member list decides. Each member counts with the best kind among
// their devices, and the lowest of those gives the status.
TEST_F(Changes, GroupReceiptStatusByMembers) {
  const std::vector<std::string> members = {"bob", "carol"};
  EXPECT_EQ(store::receipts(store).group_status("m", members).value(), std::nullopt);
  EXPECT_EQ(store::receipts(store).group_status("m", {}).value(), std::nullopt);
  ASSERT_TRUE(store::receipts(store).record("m", "bob", 1, 2).value());
  EXPECT_EQ(store::receipts(store).group_status("m", members).value(), std::nullopt);
  ASSERT_TRUE(store::receipts(store).record("m", "carol", 7, 0).value());
  ASSERT_TRUE(store::receipts(store).record("m", "carol", 8, 1).value());
  // Bob is at 2 and Carol's best is 1, from device 8, so the group stands at delivered.
  EXPECT_EQ(store::receipts(store).group_status("m", members).value(), MessageStatus::delivered);
  ASSERT_TRUE(store::receipts(store).record("m", "carol", 7, 2).value());
  EXPECT_EQ(store::receipts(store).group_status("m", members).value(), MessageStatus::read);
  // An empty member list has no status even though receipts exist. Otherwise "all members have
  // read it" would hold for nobody.
  EXPECT_EQ(store::receipts(store).group_status("m", {}).value(), std::nullopt);
}

// Each person has at most one reaction per message. Setting the same one again reports no change,
// even at a later time.
TEST_F(Changes, ReactionsReplaceRemoveAndSummarise) {
  EXPECT_TRUE(store::reactions(store).set("m", "bob", "A", 1).value());
  EXPECT_FALSE(store::reactions(store).set("m", "bob", "A", 2).value());
  EXPECT_TRUE(store::reactions(store).set("m", "carol", "B", 3).value());
  EXPECT_TRUE(store::reactions(store).set("m", "dave", "B", 4).value());
  EXPECT_TRUE(store::reactions(store).set("m", "erin", "C", 5).value());

  // B has two people and comes first; A and C keep the order of first use.
  const std::vector<ReactionCount> want = {{"B", 2, true}, {"A", 1, false}, {"C", 1, false}};
  // The flag in each count tells whether the named person chose that reaction, so it is true for B
  // when Dave asks.
  EXPECT_EQ(store::reactions(store).counts("m", "dave").value(), want);

  // Replacing moves Bob's reaction to its new time.
  EXPECT_TRUE(store::reactions(store).set("m", "bob", "C", 6).value());
  // Both now have two people, so first use decides the order: B dates from 3 and C from 5. Bob's A
  // is gone with its last user.
  const std::vector<ReactionCount> after = {{"B", 2, false}, {"C", 2, true}};
  EXPECT_EQ(store::reactions(store).counts("m", "bob").value(), after);
  const std::vector<std::string> who = {"bob", "carol", "nobody"};
  const std::vector<std::pair<std::string, std::string>> by = {{"carol", "B"}, {"bob", "C"}};
  // The pairs follow the time of the reaction, Carol at 3 before Bob at 6, and not the order of
  // the names asked for. A person without a reaction is left out.
  EXPECT_EQ(store::reactions(store).by("m", who).value(), by);

  EXPECT_TRUE(store::reactions(store).set("m", "bob", std::nullopt, 7).value());
  // An empty string removes as well, but Bob's reaction is already gone, so nothing changes.
  EXPECT_FALSE(store::reactions(store).set("m", "bob", "", 8).value());
  EXPECT_EQ(count("reactions", "m"), "3");

  // A reaction that is not text would make the summary unreadable: refused.
  EXPECT_EQ(store::reactions(store).set("m", "erin", "\xf0\x9f", 9).error(),
            StoreError::corrupt("reaction"));
  const std::vector<std::string> erin = {"erin"};
  EXPECT_EQ(store::reactions(store).by("m", erin).value(),
            (std::vector<std::pair<std::string, std::string>>{{"erin", "C"}}));
}

TEST_F(Changes, ReactionThatDoesNotOpenIsReported) {
  react("m", "bob", "A", 1);
  react("other", "bob", "B", 1);
  RawDb db(path);
  // A value sealed for another message does not open here.
  db.exec(
      "UPDATE reactions SET emoji = (SELECT emoji FROM reactions WHERE message_id = "
      "'other') WHERE message_id = 'm'");
  const auto want = StoreError::corrupt("reaction");
  EXPECT_EQ(store::reactions(store).counts("m", "bob").error(), want);
  // Setting a new value fails as well, so a damaged reaction is reported and not silently
  // overwritten.
  EXPECT_EQ(store::reactions(store).set("m", "bob", "C", 2).error(), want);
  const std::vector<std::string> bob = {"bob"};
  EXPECT_EQ(store::reactions(store).by("m", bob).error(), want);
  EXPECT_EQ(want.message(), "stored value failed to decrypt or decode: reaction");
  // Rows of people not asked for are not opened.
  const std::vector<std::string> carol = {"carol"};
  EXPECT_TRUE(store::reactions(store).by("m", carol).value().empty());
}

// Timers start for incoming messages that have a lifetime, are not view-once and lie at or before
// the read marker. Messages at the same time are ordered by id, so "same-time" comes after
// "marker".
TEST_F(Changes, ReadTimersStartOnlyUpToTheMarker) {
  auto disappearing = [&](std::string id, std::int64_t at, bool outgoing = false) {
    StoredMessage m = msg(std::move(id), "alice", at, outgoing);
    m.expires_in = 30;
    insert(m);
  };
  disappearing("early", 10);
  disappearing("marker", 20);
  disappearing("same-time", 20);  // after the marker: same time, other id
  disappearing("late", 30);
  disappearing("mine", 5, true);
  // Sent at 6, well before the marker, so its view-once state is what keeps the timer from
  // starting.
  StoredMessage once = msg("once", "alice", 6);
  once.expires_in = 30;
  once.view_once = 2;
  insert(once);
  insert(msg("plain", "alice", 7));
  RawDb db(path);
  // The time 19 is earlier than the marker message's own 20, yet that message must start its
  // timer. The cut therefore has to come from the message that read_id names and not from read_at
  // alone.
  db.exec("UPDATE chats SET read_at = 19, read_id = 'marker'");

  auto started = store::messages(store).start_read_timers("alice", 1000);
  ASSERT_TRUE(started) << started.error().message();
  // Sorted because the test does not rely on the order in which the ids are returned.
  std::sort(started->begin(), started->end());
  EXPECT_EQ(*started, (std::vector<std::string>{"early", "marker"}));
  // The lifetime is in seconds and the clock in milliseconds: 1000 + 30 * 1000 = 31000. A restart
  // at 5000 would have given 35000.
  EXPECT_EQ(get("early").expire_at, 31000);
  EXPECT_EQ(get("marker").expire_at, 31000);
  EXPECT_EQ(get("same-time").expire_at, std::nullopt);
  EXPECT_EQ(get("mine").expire_at, std::nullopt);
  EXPECT_EQ(get("once").expire_at, std::nullopt);
  // A started timer is never restarted.
  EXPECT_TRUE(store::messages(store).start_read_timers("alice", 5000).value().empty());
  EXPECT_EQ(get("early").expire_at, 31000);
}

TEST_F(Changes, TimerAndViewOnceWrites) {
  insert(msg("m", "alice", 1));
  ASSERT_TRUE(store::messages(store).set_expire_at("m", 777));
  EXPECT_EQ(get("m").expire_at, 777);
  // Writes the state and the expiry together, so passing no expiry clears the 777 set before.
  ASSERT_TRUE(store::messages(store).set_view_once("m", 3, std::nullopt));
  EXPECT_EQ(get("m").view_once, 3);
  EXPECT_EQ(get("m").expire_at, std::nullopt);
  ASSERT_TRUE(store::messages(store).set_view_once("m", 2, 900));
  EXPECT_EQ(get("m").expire_at, 900);
  // A missing id counts as success here, so a caller cannot learn from these two writes whether
  // the message exists.
  EXPECT_TRUE(store::messages(store).set_expire_at("missing", 1));
  EXPECT_TRUE(store::messages(store).set_view_once("missing", 1, 1));
}

TEST_F(Changes, BodyThatDoesNotOpenFailsTheReadStep) {
  // Inserted as outgoing, because set_status gives an empty result for an incoming message and
  // could then hide the damaged body.
  insert(msg("m", "alice", 1, true));
  RawDb db(path);
  db.exec("UPDATE messages SET body = X'01'");
  const auto want = StoreError::corrupt("message");
  EXPECT_EQ(store::messages(store).edit("m", "x", 5).error(), want);
  EXPECT_EQ(store::messages(store).set_status("m", MessageStatus::sent).error(), want);
  EXPECT_EQ(store::messages(store).mark_deleted("m").error(), want);
  EXPECT_EQ(store::messages(store).remove("m").error(), want);
  // Even remove leaves the row in place when its body does not open, so a failed read never costs
  // the stored data.
  EXPECT_EQ(db.one("SELECT COUNT(*) FROM messages"), "1");
}

}  // namespace
}  // namespace orlind::store
