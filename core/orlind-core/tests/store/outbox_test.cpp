// Outbox rows and the reads of outgoing messages around sending.

#include <algorithm>

#include "store/cells.h"
#include "store/schema.h"
#include "store/store_test_support.h"
#include "store/tables.h"
#include "util/uuid.h"

namespace orlind::store {
namespace {

using testing::open_ok;
using testing::RawDb;
using testing::TempDir;

// Covers the queue of outgoing items and the message reads that sending relies on. Items are
// inserted with a low or normal class, walked by a row cursor, given a prepared form, replaced or
// removed, while a raw connection checks or damages the stored cells. A cell joins a clear key and
// sealed JSON, and much of the work is showing that the key stays with its row and that a damaged
// cell is reported and left alone. The last tests combine message rows with queue rows to pick
// overdue or resendable messages. This helper builds the item they share, varying only the peer.
OutboxItem item(std::string peer) {
  OutboxItem i;
  i.peer_user_id = std::move(peer);
  i.content = {1, 2, 3};
  i.salt = Bytes(16, 9);
  return i;
}

// Works on the store and path that StoreFixture provides. The raw connections opened on that path
// see the same file as the store.
class OutboxRows : public testing::StoreFixture {
 protected:
  // Returns the first entry after the cursor and is meant for rows that must exist, since it
  // dereferences the result. Tests that expect the end of a walk call query directly.
  OutboxEntry next(std::int64_t cursor, OutboxWalk walk = OutboxWalk::next_any, bool low = false) {
    auto e = store::outbox(store).query(walk, cursor, low);
    EXPECT_TRUE(e && *e);
    return **e;
  }
  // The key is not part of OutboxEntry, so it is read from the raw cell, where it stands unsealed
  // before the sealed item.
  std::string key_of(std::int64_t n) {
    RawDb db(path);
    auto cell = db.blob("SELECT item FROM outbox WHERE n = " + std::to_string(n));
    return split_outbox_cell(cell)->key;
  }
};

TEST_F(OutboxRows, InsertWalkAndKeys) {
  ASSERT_TRUE(store::outbox(store).insert("m1", item("alice"), false));
  ASSERT_TRUE(store::outbox(store).insert(std::nullopt, item("bob"), true));
  // Row numbers start above 0, so a cursor of 0 begins at the first row.
  const OutboxEntry first = next(0);
  EXPECT_EQ(first.item, item("alice"));
  EXPECT_EQ(first.message_id, "m1");
  EXPECT_FALSE(first.prepared);
  EXPECT_EQ(first.attempts, 0u);
  EXPECT_FALSE(first.low);
  const OutboxEntry second = next(first.n);
  EXPECT_GT(second.n, first.n);
  EXPECT_FALSE(second.message_id);
  EXPECT_TRUE(second.low);
  // The end of the walk is a successful empty result, not an error.
  EXPECT_FALSE(store::outbox(store).query(OutboxWalk::next_any, second.n)->has_value());

  const std::string k1 = key_of(first.n), k2 = key_of(second.n);
  EXPECT_NE(k1, k2);
  EXPECT_TRUE(util::is_canonical_uuid(k1));
  EXPECT_EQ(util::Uuid::parse(k1)->version(), 7);

  // A freed row number is never handed out again.
  {
    RawDb db(path);
    // The deleted row is the last one on purpose. A plain SQLite rowid is the highest present
    // number plus one, so it would give the freed number to the next insert, and a cursor already
    // past it would skip the new item.
    db.exec("DELETE FROM outbox WHERE n = " + std::to_string(second.n));
  }
  ASSERT_TRUE(store::outbox(store).insert(std::nullopt, item("carol"), false));
  EXPECT_GT(next(first.n).n, second.n);
}

TEST_F(OutboxRows, ClassWalkNeverCrossesClasses) {
  ASSERT_TRUE(store::outbox(store).insert(std::nullopt, item("r1"), true));
  ASSERT_TRUE(store::outbox(store).insert(std::nullopt, item("n1"), false));
  ASSERT_TRUE(store::outbox(store).insert(std::nullopt, item("r2"), true));
  auto normal = store::outbox(store).query(OutboxWalk::next_of_class, 0, false);
  ASSERT_TRUE(normal && *normal);
  EXPECT_EQ((*normal)->item.peer_user_id, "n1");
  // r2 still stands behind n1, but it is low, so the normal walk ends here instead of passing into
  // the other class.
  EXPECT_FALSE(
      store::outbox(store).query(OutboxWalk::next_of_class, (*normal)->n, false)->has_value());
  auto low = next(0, OutboxWalk::next_of_class, true);
  EXPECT_EQ(low.item.peer_user_id, "r1");
  EXPECT_EQ(next(low.n, OutboxWalk::next_of_class, true).item.peer_user_id, "r2");
}

TEST_F(OutboxRows, PreparedFormAndAttempts) {
  ASSERT_TRUE(store::outbox(store).insert("m1", item("alice"), false));
  const std::int64_t n = next(0).n;
  ASSERT_TRUE(store::outbox(store).set_prepared(n, Bytes{7, 7}));
  OutboxEntry e = next(0);
  EXPECT_EQ(e.prepared, Bytes({7, 7}));
  EXPECT_EQ(e.attempts, 0u);
  // Clearing the prepared form is what counts an attempt: the count stays 0 when the form is set
  // and becomes 1 here.
  ASSERT_TRUE(store::outbox(store).set_prepared(n, std::nullopt));
  e = next(0);
  EXPECT_FALSE(e.prepared);
  EXPECT_EQ(e.attempts, 1u);
  // An empty prepared form is still a form. It must read back as empty bytes and not as the unset
  // state.
  ASSERT_TRUE(store::outbox(store).set_prepared(n, Bytes{}));
  EXPECT_EQ(next(0).prepared, Bytes{});

  // A missing row is an error here, whereas replace answers false for one.
  auto missing = store::outbox(store).set_prepared(n + 100, Bytes{1});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "database: Query returned no rows");

  RawDb db(path);
  // The count is unsigned in the entry, so a negative number in the file has to read as 0 and not
  // wrap round to a huge one.
  db.exec("UPDATE outbox SET attempts = -4");
  EXPECT_EQ(next(0).attempts, 0u);
}

TEST_F(OutboxRows, ReplaceKeepsPlaceAndKeyUntilPrepared) {
  ASSERT_TRUE(store::outbox(store).insert("m1", item("alice"), true));
  const std::int64_t n = next(0).n;
  const std::string key = key_of(n);
  auto replaced = store::outbox(store).replace(n, item("alice-merged"));
  ASSERT_TRUE(replaced);
  EXPECT_TRUE(*replaced);
  EXPECT_EQ(key_of(n), key);
  EXPECT_EQ(next(0).item.peer_user_id, "alice-merged");
  EXPECT_TRUE(next(0).low);
  ASSERT_TRUE(store::outbox(store).set_prepared(n, Bytes{1}));
  // The prepared form is sealed for its row. That it opens after a replace shows that the row is
  // still consistent with the key it kept.
  EXPECT_EQ(next(0).prepared, Bytes{1});

  RawDb db(path);
  // Both refusals below, for a row already prepared and for a row that does not exist, answer
  // false without an error. Comparing the raw cell shows that nothing was rewritten on the way.
  const auto before = db.blob("SELECT item FROM outbox");
  EXPECT_FALSE(*store::outbox(store).replace(n, item("late")));
  EXPECT_FALSE(*store::outbox(store).replace(n + 1, item("none")));
  EXPECT_EQ(db.blob("SELECT item FROM outbox"), before);
}

TEST_F(OutboxRows, CellsThatDoNotOpen) {
  ASSERT_TRUE(store::outbox(store).insert("m1", item("alice"), false));
  ASSERT_TRUE(store::outbox(store).insert("m2", item("bob"), false));
  const std::int64_t n1 = next(0).n;
  const std::int64_t n2 = next(n1).n;
  RawDb db(path);
  const auto cell1 = db.blob("SELECT item FROM outbox WHERE n = " + std::to_string(n1));
  const auto cell2 = db.blob("SELECT item FROM outbox WHERE n = " + std::to_string(n2));
  const auto sealed2 = split_outbox_cell(cell2)->sealed;
  const std::string key1 = split_outbox_cell(cell1)->key;
  // Sealed correctly for this row but lacking the "urgent" field, so it decrypts and then fails to
  // decode.
  auto without_urgent = store.keys().seal(
      "outbox:" + key1, R"({"peer_user_id":"a","content":[],"sync_own_devices":false})");
  // A good cell is the 36-character key, a zero byte and the sealed item. The cases break one part
  // each: the separator is cut off, the seal belongs to another key, the key is not valid UTF-8,
  // the sealed part is too short, or the JSON lacks a field.
  const std::vector<Bytes> bad_cells = {
      Bytes(cell1.begin(), cell1.begin() + 36),                       // no zero byte
      join_outbox_cell(key1, Bytes(sealed2.begin(), sealed2.end())),  // sealed under another key
      join_outbox_cell("\xff\xfe", Bytes(sealed2.begin(), sealed2.end())),
      join_outbox_cell(key1, Bytes(24, 1)),
      join_outbox_cell(key1, without_urgent),
  };
  for (const auto& bad : bad_cells) {
    db.set_blob("UPDATE outbox SET item = ? WHERE n = " + std::to_string(n1), bad);
    auto e = store::outbox(store).query(OutboxWalk::next_any, 0);
    ASSERT_FALSE(e);
    EXPECT_EQ(e.error().message(), "stored value failed to decrypt or decode: outbox");
    // Both writers open the stored item first and refuse when that fails. The raw checks below
    // confirm that the bad cell and the empty prepared column stay untouched.
    EXPECT_FALSE(store::outbox(store).set_prepared(n1, Bytes{1}));
    EXPECT_FALSE(store::outbox(store).replace(n1, item("x")));
    EXPECT_EQ(db.blob("SELECT item FROM outbox WHERE n = " + std::to_string(n1)), bad);
    EXPECT_EQ(db.one("SELECT prepared IS NULL FROM outbox WHERE n = " + std::to_string(n1)), "1");
  }
  // A prepared cell sealed for another row.
  db.set_blob("UPDATE outbox SET item = ? WHERE n = " + std::to_string(n1), cell1);
  ASSERT_TRUE(store::outbox(store).set_prepared(n2, Bytes{5}));
  // The item of the first row is whole again, so only the borrowed prepared form is at fault. One
  // bad part is enough to fail the entire entry.
  db.exec("UPDATE outbox SET prepared = (SELECT prepared FROM outbox WHERE n = " +
          std::to_string(n2) + ") WHERE n = " + std::to_string(n1));
  auto e = store::outbox(store).query(OutboxWalk::next_any, 0);
  ASSERT_FALSE(e);
  EXPECT_EQ(e.error().message(), "stored value failed to decrypt or decode: outbox");
}

// Items written before schema step 18 carry their content as a JSON array of numbers; they
// read after the step, and a rewrite stores the content as base64 text.
TEST(OutboxContent, EarlierArrayFormReadsAfterTheStepAndRewritesAsBase64) {
  TempDir dir;
  const auto path = dir.file("s.db");
  { auto store = open_ok(path); }
  const std::string key = util::Uuid::now_v7().to_string();
  {
    auto store = open_ok(path);
    // Built by hand, since the store itself now writes content as text. The key in front and the
    // key in the seal's context must be the same or the cell would not open.
    const auto old_cell = join_outbox_cell(
        key, store.keys().seal("outbox:" + key, R"({"peer_user_id":"alice","content":[1,2,255],)"
                                                R"("sync_own_devices":false,"urgent":true})"));
    RawDb db(path);
    // Sets the version back to 17 and removes what later steps add, so that the next open runs
    // them on this row.
    db.exec(
        "PRAGMA user_version = 17; DROP TRIGGER receipt_rows_gone; DROP TABLE receipt_rows;"
        " DROP TABLE receipt_ids; ALTER TABLE messages DROP COLUMN meeting;");
    db.set_blob("INSERT INTO outbox (item, low) VALUES (?, 1)", old_cell);
  }
  auto store = open_ok(path);
  {
    RawDb db(path);
    EXPECT_EQ(db.one("PRAGMA user_version"), std::to_string(schema::current_version));
  }
  auto row = store::outbox(store).query(OutboxWalk::next_any, 0);
  ASSERT_TRUE(row && *row);
  EXPECT_EQ((*row)->item.content, (Bytes{1, 2, 255}));
  EXPECT_EQ((*row)->item.peer_user_id, "alice");

  OutboxItem changed = (*row)->item;
  changed.content = {1, 2, 255, 0};
  // The changed content makes replace seal the item again, and that is where the new form appears.
  ASSERT_TRUE(store::outbox(store).replace((*row)->n, changed));
  RawDb db(path);
  const auto cell = db.blob("SELECT item FROM outbox WHERE n = " + std::to_string((*row)->n));
  const auto parts = split_outbox_cell(cell);
  ASSERT_TRUE(parts);
  // Opens the cell with the keys directly to see the stored text itself; reading through the store
  // would not tell the two forms apart.
  auto plain = store.keys().open("outbox:" + parts->key, parts->sealed, "outbox");
  ASSERT_TRUE(plain);
  // The bytes 1, 2, 255 are the bits 000000 010000 001011 111111, which give AQL/. The single 0
  // left over gives AA and two padding signs.
  EXPECT_NE(std::string(plain->begin(), plain->end()).find(R"("content":"AQL/AA==")"),
            std::string::npos);
  auto again = store::outbox(store).item((*row)->n);
  ASSERT_TRUE(again && *again);
  EXPECT_EQ((*again)->content, changed.content);
}

TEST(OutboxContent, EveryContentRoundTripsAndBadTextIsRefused) {
  // 770 bytes. Since 7 is odd, i * 7 modulo 256 passes through all 256 byte values in every run of
  // 256, and 770 leaves a remainder of 2 when divided by 3, so the text ends in one padding sign.
  Bytes every_value(3 * 256 + 2);
  for (std::size_t i = 0; i < every_value.size(); ++i)
    every_value[i] = static_cast<std::uint8_t>(i * 7);
  // The lengths 0, 1 and 2 need no, two and one padding sign. The pair 0xfb, 0xff encodes as +/8=
  // and so covers both symbols outside letters and digits.
  for (const Bytes& content : {Bytes{}, Bytes{0}, Bytes{0xfb, 0xff}, every_value}) {
    OutboxItem i = item("alice");
    i.content = content;
    auto back = OutboxItem::from_json(i.to_json());
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, i);
  }
  // In turn: a length that is no multiple of four, padding in the middle, a line break after good
  // text, a bare number, an array entry too large for a byte, and null. The backslash stays in the
  // raw string, so the JSON reader is what turns it into a line break.
  for (const char* bad : {R"("AQL")", R"("A=QL")", R"("AQL/\n")", "17", R"([1,256])", "null"}) {
    SCOPED_TRACE(bad);
    const std::string json = std::string(R"({"peer_user_id":"a","content":)") + bad +
                             R"(,"sync_own_devices":false,"urgent":false})";
    EXPECT_FALSE(OutboxItem::from_json(json));
  }
}

TEST_F(OutboxRows, OpenReceiptsNewestFirstAtMost48) {
  for (int i = 0; i < 50; ++i)
    ASSERT_TRUE(store::outbox(store).insert(std::nullopt, item("r" + std::to_string(i)), true));
  ASSERT_TRUE(store::outbox(store).insert("m", item("normal"), false));
  // The inserts number the rows without gaps, so 49 past r0 is r49. Preparing it takes it off the
  // open list, which leaves r48 down to r0; the limit of 48 then cuts off r0 and ends the list at
  // r1. The normal row is not a receipt and does not appear.
  const std::int64_t newest_low = next(0).n + 49;
  ASSERT_TRUE(store::outbox(store).set_prepared(newest_low, Bytes{1}));
  auto open = store::outbox(store).open_receipts();
  ASSERT_TRUE(open);
  ASSERT_EQ(open->size(), 48u);
  EXPECT_EQ(open->front().second.peer_user_id, "r48");
  EXPECT_EQ(open->back().second.peer_user_id, "r1");
  EXPECT_GT(open->front().first, open->back().first);
}

TEST_F(OutboxRows, JoinedReceiptReadsAsStoredAfterRollbackAndOtherWrites) {
  ASSERT_TRUE(store::outbox(store).insert(std::nullopt, item("r"), true));
  // Appends `b` to the newest open row's content; `fail` rolls the transaction back.
  auto join = [&](std::uint8_t b, bool fail) {
    return store.atomically([&](Store& s) -> std::expected<void, StoreError> {
      // The visitor changes the item in place, and returning write asks for that change to be
      // stored. Only one open row exists in this test, so each join adds one byte.
      auto visited = store::outbox(s).visit_open_receipts(
          [&](std::int64_t, OutboxItem& i) -> std::expected<Store::ReceiptVisit, StoreError> {
            i.content.push_back(b);
            return Store::ReceiptVisit::write;
          });
      if (!visited) return visited;
      // The visit has already written the row at this point, so the error has to undo both the row
      // and anything the handle remembers of it.
      if (fail) return std::unexpected(StoreError::database("abandoned"));
      return {};
    });
  };
  auto content = [&] {
    // Expects exactly one open receipt, so a join that added a row instead of extending the old
    // one would be noticed.
    auto open = store::outbox(store).open_receipts();
    EXPECT_TRUE(open && open->size() == 1);
    return open && !open->empty() ? open->front().second.content : Bytes{};
  };
  ASSERT_TRUE(join(4, false));
  ASSERT_TRUE(join(5, false));
  EXPECT_EQ(content(), (Bytes{1, 2, 3, 4, 5}));
  // The rolled-back join is gone from what the next one builds on.
  ASSERT_FALSE(join(6, true));
  ASSERT_TRUE(join(7, false));
  // The 6 is missing and the 7 follows the 5: the last join built on the committed row, not on the
  // item left over from the rollback.
  EXPECT_EQ(content(), (Bytes{1, 2, 3, 4, 5, 7}));
  // So is the row as this handle last wrote it, once something else replaced it.
  const std::int64_t n = next(0).n;
  OutboxItem replaced = item("r");
  replaced.content = {9};
  ASSERT_TRUE(store::outbox(store).replace(n, replaced));
  ASSERT_TRUE(join(8, false));
  EXPECT_EQ(content(), (Bytes{9, 8}));
  {
    // And when another connection rewrote the row with the bytes it had before.
    RawDb db(path);
    const Bytes before = db.blob("SELECT item FROM outbox WHERE n = " + std::to_string(n));
    ASSERT_TRUE(join(1, false));
    // The join with 1 made the content 9, 8, 1, and this puts the earlier cell with 9, 8 back
    // behind the handle's back. The next join must read the row again and give 9, 8, 2; building
    // on its own last write would keep the 1.
    db.set_blob("UPDATE outbox SET item = ? WHERE n = " + std::to_string(n), before);
  }
  ASSERT_TRUE(join(2, false));
  EXPECT_EQ(content(), (Bytes{9, 8, 2}));
}

TEST_F(OutboxRows, MessageLinksAndClock) {
  ASSERT_TRUE(store::outbox(store).insert("m1", item("a"), false));
  ASSERT_TRUE(store::outbox(store).insert("m1", item("b"), false));
  EXPECT_TRUE(*store::outbox(store).has_message("m1"));
  EXPECT_FALSE(*store::outbox(store).has_message("m2"));
  ASSERT_TRUE(store::outbox(store).restart_clock("m1", 1234));
  RawDb db(path);
  // Two rows share one message, and restarting its clock must reach both of them.
  EXPECT_EQ(db.one("SELECT group_concat(since) FROM outbox"), "1234,1234");
}

StoredMessage out(std::string id, std::string peer, std::int64_t at, bool outgoing,
                  MessageStatus status, bool deleted = false) {
  StoredMessage m;
  m.id = std::move(id);
  m.peer = std::move(peer);
  m.sent_at = at;
  m.outgoing = outgoing;
  m.status = status;
  m.deleted = deleted;
  return m;
}

TEST_F(OutboxRows, SendingBounds) {
  const auto sending = MessageStatus::sending;
  for (const auto& m :
       {out("a", "alice", 10, true, sending), out("b", "alice", 5, true, sending, true),
        out("c", "alice", 20, false, sending),
        out("d", "alice", 30, true, MessageStatus::sent, true),
        out("e", "alice", 40, true, sending)}) {
    ASSERT_TRUE(store::messages(store).insert(m));
  }
  // The deleted row at 5 and the incoming one at 20 do not count, and 40 is later, so the oldest
  // is 10.
  EXPECT_EQ(store::messages(store).oldest_sending_at("alice").value(), 10);
  // The row at 30 counts although it is deleted, unlike in the read above. The row at 40 is still
  // sending and so not settled.
  EXPECT_EQ(store::messages(store).newest_settled_at("alice").value(), 30);
  EXPECT_EQ(store::messages(store).oldest_sending_at("bob").value(), std::nullopt);
  EXPECT_EQ(store::messages(store).newest_settled_at("bob").value(), std::nullopt);

  // The first number is the earliest send time, itself included, and the second is the limit.
  // Deleted and incoming rows drop out, and the newest comes first.
  auto since = store::messages(store).outgoing_since(10, 10);
  ASSERT_TRUE(since);
  ASSERT_EQ(since->size(), 2u);
  EXPECT_EQ((*since)[0].id, "e");
  EXPECT_EQ((*since)[1].id, "a");
  EXPECT_EQ(store::messages(store).outgoing_since(0, 1)->size(), 1u);
}

TEST_F(OutboxRows, ItemReadAndDeleteByRow) {
  ASSERT_TRUE(store::outbox(store).insert("m1", item("alice"), false));
  const OutboxEntry row = next(0);
  ASSERT_TRUE(store::outbox(store).replace(row.n, item("bob")).value());
  EXPECT_EQ(store::outbox(store).item(row.n).value(), item("bob"));  // as stored now, not as walked
  ASSERT_TRUE(store::outbox(store).remove(row.n));
  EXPECT_EQ(store::outbox(store).item(row.n).value(), std::nullopt);
  ASSERT_TRUE(store::outbox(store).remove(row.n));  // a row already gone is no fault
  RawDb(path).exec("INSERT INTO outbox (message_id, item, low) VALUES (NULL, X'01', 0)");
  // A cell that cannot be split must come back as an error; an empty result would look like a row
  // already removed. The number is one past the removed row because row numbers are not reused.
  EXPECT_EQ(store::outbox(store).item(row.n + 1).error(), StoreError::corrupt("outbox"));
}

TEST_F(OutboxRows, OverdueSendingByRowClockOrSendTime) {
  const auto sending = MessageStatus::sending;
  for (const auto& m :
       {out("old", "alice", 10, true, sending), out("new", "alice", 90, true, sending),
        out("restarted", "alice", 10, true, sending),
        out("sent", "alice", 10, true, MessageStatus::sent),
        out("gone", "alice", 10, true, sending, true), out("unqueued", "alice", 10, true, sending)})
    ASSERT_TRUE(store::messages(store).insert(m));
  // "old" is queued twice to show that it is listed once, and "unqueued" gets no row, so it is not
  // picked although it is old and still sending.
  for (const char* id : {"old", "old", "new", "restarted", "sent", "gone"})
    ASSERT_TRUE(store::outbox(store).insert(std::string(id), item("alice"), false));
  // Its message dates from 10, but the restarted clock says 95, so it is overdue at 100 and not at
  // 50.
  ASSERT_TRUE(store::outbox(store).restart_clock("restarted", 95));
  auto ids = store::messages(store).overdue_sending(50);
  ASSERT_TRUE(ids) << ids.error().message();
  EXPECT_EQ(*ids, std::vector<std::string>{"old"});  // once, though it has two rows
  auto later = store::messages(store).overdue_sending(100);
  ASSERT_TRUE(later);
  // The order of the result is not part of the check, so it is sorted before comparing.
  std::sort(later->begin(), later->end());
  EXPECT_EQ(*later, (std::vector<std::string>{"new", "old", "restarted"}));
}

TEST_F(OutboxRows, ResendableSentMessagesOfTheChat) {
  const auto sent = MessageStatus::sent;
  std::vector<StoredMessage> rows = {out("a", "alice", 10, true, sent),
                                     out("b", "alice", 20, true, sent),
                                     out("c", "alice", 30, true, sent),
                                     out("early", "alice", 4, true, sent),
                                     out("bob", "bob", 25, true, sent),
                                     out("in", "alice", 26, false, sent),
                                     out("deleted", "alice", 27, true, sent, true),
                                     out("delivered", "alice", 28, true, MessageStatus::delivered),
                                     out("timer", "alice", 29, true, sent),
                                     out("once", "alice", 31, true, sent)};
  // The indexes point at "timer" and "once" in the list above, so inserting or moving an entry
  // there means adjusting them.
  rows[8].expires_in = 60;
  rows[9].view_once = 1;
  for (const auto& m : rows) ASSERT_TRUE(store::messages(store).insert(m));
  // Takes the peer, the earliest send time and a limit. Of ten rows three remain: "early" at 4
  // lies before 5, and the others fall out for their peer, direction, deletion, status, timer or
  // view-once mark.
  auto picked = store::messages(store).resendable("alice", 5, 10);
  ASSERT_TRUE(picked) << picked.error().message();
  std::vector<std::string> ids;
  for (const auto& m : *picked) ids.push_back(m.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"c", "b", "a"}));
  EXPECT_EQ(store::messages(store).resendable("alice", 5, 2)->size(), 2u);
}

}  // namespace
}  // namespace orlind::store
