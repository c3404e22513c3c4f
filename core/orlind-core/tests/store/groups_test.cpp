// Group records, the group store, held inbound items and blob deletes.

#include "labels/labels.h"
#include "store/store_test_support.h"
#include "store/tables.h"

namespace orlind::store {
namespace {

using testing::bytes_copy;
using testing::RawDb;

class Groups : public testing::StoreFixture {
 protected:
  void hold(std::int64_t seq, const Bytes& plain) {
    RawDb(path).set_blob(
        "INSERT OR REPLACE INTO held (seq, data) VALUES (" + std::to_string(seq) + ", ?1)",
        store.keys().seal(std::string(labels::ad_held) + std::to_string(seq), plain));
  }
  std::string held_seqs() { return RawDb(path).one("SELECT group_concat(seq) FROM held"); }
  std::string due_of(const std::string& blob) {
    return RawDb(path).one("SELECT due_at FROM blob_deletes WHERE blob_id = '" + blob + "'");
  }
};

TEST_F(Groups, RecordsAndGroupStoreValues) {
  EXPECT_EQ(store::groups(store).record("g1").value(), std::nullopt);
  EXPECT_EQ(store::groups(store).get("rec:g1").value(), std::nullopt);
  ASSERT_TRUE(store::groups(store).set_record("g1", bytes_copy("record")));
  ASSERT_TRUE(store::groups(store).set_record("g1", bytes_copy("record 2")));
  ASSERT_TRUE(store::groups(store).put("rec:g1", bytes_copy("value")));
  EXPECT_EQ(store::groups(store).record("g1").value(), bytes_copy("record 2"));
  EXPECT_EQ(store::groups(store).get("rec:g1").value(), bytes_copy("value"));
  RawDb db(path);
  EXPECT_EQ(db.one("SELECT COUNT(*) FROM groups"), "1");

  // The same text as a group id and a group-store key gives two tags.
  ASSERT_TRUE(store::groups(store).put("g1", bytes_copy("other")));
  EXPECT_NE(db.one("SELECT hex(tag) FROM gv2 WHERE rowid = 2"),
            db.one("SELECT hex(tag) FROM groups"));
  EXPECT_EQ(store::groups(store).record("g1").value(), bytes_copy("record 2"));

  // A value copied to another key's row does not open there.
  db.exec("UPDATE gv2 SET data = (SELECT data FROM gv2 WHERE rowid = 1) WHERE rowid = 2");
  EXPECT_EQ(store::groups(store).get("g1").error(), StoreError::corrupt("gv2"));
  db.exec("UPDATE groups SET data = X'01'");
  EXPECT_EQ(store::groups(store).record("g1").error(), StoreError::corrupt("group"));
  EXPECT_EQ(db.one("SELECT COUNT(*) FROM groups"), "1");  // the row stays

  ASSERT_TRUE(store::groups(store).remove("rec:g1"));
  ASSERT_TRUE(store::groups(store).remove("never"));
  EXPECT_EQ(store::groups(store).get("rec:g1").value(), std::nullopt);
}

TEST_F(Groups, HeldItemsInSequenceAndBadOnesNamed) {
  hold(7, join_held("seven", bytes_copy("7")));
  hold(3, join_held("three", bytes_copy("333")));
  hold(5, join_held("", {}));
  hold(9, {0, 0, 0});                               // shorter than its length
  hold(11, {0, 0, 0, 10, 1, 2, 3, 4, 5, 6, 7, 8});  // says 10, has 8
  hold(13, {0, 0, 0, 1, 0xff});                     // not UTF-8
  RawDb(path).set_blob("INSERT INTO held (seq, data) VALUES (15, ?1)",
                       store.keys().seal("held:16", join_held("moved", {})));

  const int changes_before = sqlite3_total_changes(store.connection().raw());
  auto rows = store::held(store).all();
  ASSERT_TRUE(rows) << rows.error().message();
  const std::vector<HeldItem> want = {
      {3, "three", bytes_copy("333")}, {5, "", {}}, {7, "seven", bytes_copy("7")}};
  EXPECT_EQ(rows->items, want);
  EXPECT_EQ(rows->unopenable, (std::vector<std::int64_t>{9, 11, 13, 15}));
  // The read writes nothing; the rows that do not open go only when asked.
  EXPECT_EQ(sqlite3_total_changes(store.connection().raw()), changes_before);
  EXPECT_EQ(held_seqs(), "3,5,7,9,11,13,15");
  for (const auto seq : rows->unopenable) ASSERT_TRUE(store::held(store).remove(seq));
  EXPECT_EQ(held_seqs(), "3,5,7");
  EXPECT_EQ(store::held(store).all()->items, want);
}

TEST_F(Groups, HeldItemsPutReplaceAndDelete) {
  ASSERT_TRUE(store::held(store).put(8, "@bob", bytes_copy("event")));
  ASSERT_TRUE(store::held(store).put(2, "", {}));
  ASSERT_TRUE(store::held(store).put(8, "@bob", bytes_copy("again")));
  auto rows = store::held(store).all();
  ASSERT_TRUE(rows);
  EXPECT_EQ(rows->items, (std::vector<HeldItem>{{2, "", {}}, {8, "@bob", bytes_copy("again")}}));
  EXPECT_TRUE(rows->unopenable.empty());
  // Sealed to its row: a copy under another sequence does not open.
  RawDb(path).exec("INSERT INTO held (seq, data) SELECT 9, data FROM held WHERE seq = 8");
  EXPECT_EQ(store::held(store).all()->unopenable, std::vector<std::int64_t>{9});
  ASSERT_TRUE(store::held(store).remove(8));
  ASSERT_TRUE(store::held(store).remove(8));
  EXPECT_EQ(held_seqs(), "2,9");
}

TEST_F(Groups, HeldItemsSurviveAnOpenWithAnotherKey) {
  hold(4, join_held("four", bytes_copy("4")));
  // Without a canary, another key must not get as far as reading held items
  // (which would drop every one of them as unreadable).
  RawDb(path).exec("DELETE FROM meta");
  auto other = testing::root_key(9);
  auto wrong = Store::open(path, other);
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error(), StoreError::wrong_key());
  EXPECT_EQ(held_seqs(), "4");
  store = testing::open_ok(path);
  EXPECT_EQ(store::held(store).all().value().items,
            (std::vector<HeldItem>{{4, "four", bytes_copy("4")}}));
}

TEST_F(Groups, HeldSplitTable) {
  struct Case {
    Bytes plain;
    std::optional<HeldItem> want;
  };
  const Case cases[] = {
      {{}, std::nullopt},
      {{0, 0, 0}, std::nullopt},
      {{0, 0, 0, 0}, HeldItem{1, "", {}}},
      {{0, 0, 0, 2, 'h', 'i', 9}, HeldItem{1, "hi", {9}}},
      {{0, 0, 0, 3, 'h', 'i'}, std::nullopt},
      {{0xff, 0xff, 0xff, 0xff, 'h'}, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(split_held(1, c.plain), c.want);
}

TEST_F(Groups, BlobDeleteDueTimesOnlyMoveLater) {
  ASSERT_TRUE(store::blob_deletes(store).queue("a", "m", 30, 500, 1));
  ASSERT_TRUE(store::blob_deletes(store).queue("a", "other", 99, 200, 2));
  EXPECT_EQ(due_of("a"), "500");
  EXPECT_EQ(RawDb(path).one("SELECT message_id || expires_in || ':' || created_at FROM "
                            "blob_deletes WHERE blob_id = 'a'"),
            "m30:1");
  ASSERT_TRUE(store::blob_deletes(store).queue("b", "m", 30, 0, 1));
  ASSERT_TRUE(store::blob_deletes(store).queue("b", "m", 30, 900, 1));
  EXPECT_EQ(due_of("b"), "900");

  ASSERT_TRUE(store::blob_deletes(store).queue("c", "m", 30, 0, 1));
  EXPECT_EQ(store::blob_deletes(store).schedule("m", 700, false).value(), 3);
  EXPECT_EQ(due_of("a"), "700");
  EXPECT_EQ(due_of("b"), "900");
  EXPECT_EQ(due_of("c"), "700");
  EXPECT_EQ(store::blob_deletes(store).schedule("m", 100, true).value(), 3);
  EXPECT_EQ(due_of("b"), "100");
  EXPECT_EQ(store::blob_deletes(store).schedule("none", 100, true).value(), 0);
}

TEST_F(Groups, DueBlobDeletes) {
  ASSERT_TRUE(store::blob_deletes(store).queue("later", "m", 0, 300, 1));
  ASSERT_TRUE(store::blob_deletes(store).queue("first", "m", 0, 100, 1));
  ASSERT_TRUE(store::blob_deletes(store).queue("never", "m", 0, 0, 1));
  ASSERT_TRUE(store::blob_deletes(store).queue("second", "m", 0, 200, 1));
  RawDb db(path);
  db.exec("UPDATE blob_deletes SET attempts = 5000 WHERE blob_id = 'first'");
  db.exec("UPDATE blob_deletes SET attempts = -4 WHERE blob_id = 'second'");
  const std::vector<DueBlobDelete> want = {{"first", 1000}, {"second", 0}};
  EXPECT_EQ(store::blob_deletes(store).due(250, 50).value(), want);
  EXPECT_EQ(store::blob_deletes(store).due(INT64_MAX, 1).value().size(), 1u);
  EXPECT_EQ(store::blob_deletes(store).due(INT64_MAX, 50).value().size(), 3u);  // never "never"
  EXPECT_EQ(db.one("SELECT attempts FROM blob_deletes WHERE blob_id = 'first'"), "5000");
}

}  // namespace
}  // namespace orlind::store
