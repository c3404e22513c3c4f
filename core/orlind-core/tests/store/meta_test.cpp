// Meta records and network path memory.

#include "store/store_test_support.h"
#include "util/encoding.h"

namespace orlind::store {
namespace {

using testing::bytes;
using testing::open_ok;
using testing::RawDb;
using testing::TempDir;

// Exercises two kinds of sealed record through a Store on a temporary database file: named meta
// values and the remembered network paths. Values go in through the store's setters and come back
// through its getters, while a second raw connection to the same file reads or alters the rows
// underneath. Getters answer in three ways, which the checks keep apart: an error, a successful
// empty optional for a missing row, or a value. The later tests cover the JSON form of a path, its
// lookup by tag and the pruning to 64 rows.
TEST(StoreMeta, ReadWriteReplaceDelete) {
  TempDir dir;
  auto store = open_ok(dir.file("s.db"));
  EXPECT_EQ(store.meta("never").value(), std::optional<Bytes>());
  ASSERT_TRUE(store.set_meta("k", bytes("one")));
  ASSERT_TRUE(store.set_meta("k", bytes("two")));
  EXPECT_EQ(testing::text_of(**store.meta("k")), "two");
  ASSERT_TRUE(store.set_meta("empty", {}));
  EXPECT_EQ(store.meta("empty").value(), std::optional<Bytes>(Bytes{}));
  ASSERT_TRUE(store.delete_meta("k"));
  EXPECT_EQ(store.meta("k").value(), std::optional<Bytes>());
  EXPECT_TRUE(store.delete_meta("absent"));
  auto raw = store.raw_meta("empty");
  ASSERT_TRUE(raw && *raw);
  // An empty value still fills 41 bytes once sealed, so the stored cell itself is not empty and
  // differs from a missing row. A change to the sealed layout shows up here.
  EXPECT_EQ((*raw)->size(), 41u);
}

TEST(StoreMeta, ValueCopiedToAnotherKeyDoesNotOpen) {
  TempDir dir;
  const auto path = dir.file("s.db");
  auto store = open_ok(path);
  ASSERT_TRUE(store.set_meta("account", bytes("pickle")));
  {
    // The raw connection copies the sealed bytes unchanged. Since the seal is bound to the key
    // name, bytes written for "account" must fail under "push_token" even though the store's own
    // key made them.
    RawDb db(path);
    db.set_blob("INSERT INTO meta (k, v) VALUES ('push_token', ?)",
                db.blob("SELECT v FROM meta WHERE k = 'account'"));
  }
  auto copied = store.meta("push_token");
  ASSERT_FALSE(copied);
  EXPECT_EQ(copied.error().message(), "stored value failed to decrypt or decode: meta");
  // The row stays as it was.
  RawDb db(path);
  EXPECT_EQ(db.one("SELECT count(*) FROM meta WHERE k = 'push_token'"), "1");
}

// The kept copy follows every write of the handle and never outlives an undone transaction.
TEST(StoreMeta, CachedValueFollowsWritesAndUndoneTransactions) {
  TempDir dir;
  auto store = open_ok(dir.file("s.db"));
  // Reads through the outer handle even when called inside a transaction callback, so it shows
  // what that handle holds at that moment. An absent value gives nullopt; a read error also fails
  // the expectation.
  auto cached = [&] {
    auto v = store.cached_meta("k");
    EXPECT_TRUE(v);
    return v && *v ? std::optional<std::string>(testing::text_of(**v)) : std::nullopt;
  };
  EXPECT_EQ(cached(), std::nullopt);
  ASSERT_TRUE(store.set_meta("k", bytes("one")));
  EXPECT_EQ(cached(), "one");
  ASSERT_TRUE(store.set_meta("k", bytes("two")));
  EXPECT_EQ(cached(), "two");

  // Read inside a transaction that fails: the uncommitted value goes with it.
  auto failed = store.atomically([&](Store& s) -> std::expected<void, StoreError> {
    if (auto r = s.set_meta("k", bytes("uncommitted")); !r) return r;
    // This read matters: it puts the uncommitted value in the kept copy, which the rollback must
    // then discard. Without it the check for "two" below could pass on a copy that was never
    // replaced.
    EXPECT_EQ(cached(), "uncommitted");
    return std::unexpected(StoreError::corrupt("late failure"));
  });
  ASSERT_FALSE(failed);
  EXPECT_EQ(cached(), "two");

  // An undone savepoint inside a transaction that commits.
  ASSERT_TRUE(store.atomically([&](Store& s) -> std::expected<void, StoreError> {
    auto nested = s.atomically_or_nested([&](Store& n) -> std::expected<void, StoreError> {
      if (auto r = n.set_meta("k", bytes("nested")); !r) return r;
      EXPECT_EQ(cached(), "nested");
      return std::unexpected(StoreError::corrupt("nested failure"));
    });
    // The nested error is checked here and not returned, so the outer transaction goes on and can
    // still commit "three".
    EXPECT_FALSE(nested);
    EXPECT_EQ(cached(), "two");
    return s.set_meta("k", bytes("three"));
  }));
  EXPECT_EQ(cached(), "three");
  EXPECT_EQ(testing::text_of(**store.meta("k")), "three");

  // A commit that fails (a deferred foreign key) undoes the transaction as well.
  ASSERT_TRUE(store.connection().exec(
      "CREATE TABLE parent (id INTEGER PRIMARY KEY);"
      "CREATE TABLE child (p INTEGER REFERENCES parent(id) DEFERRABLE INITIALLY DEFERRED);"
      "PRAGMA foreign_keys = ON"));
  ASSERT_FALSE(store.atomically([&](Store& s) -> std::expected<void, StoreError> {
    if (auto r = s.set_meta("k", bytes("doomed")); !r) return r;
    EXPECT_EQ(cached(), "doomed");
    // No parent row 99 exists, yet the insert itself succeeds because the constraint is deferred.
    // SQLite checks it at COMMIT, so the callback reports success and only the commit fails.
    return s.connection().exec("INSERT INTO child VALUES (99)");
  }));
  EXPECT_EQ(cached(), "three");

  ASSERT_TRUE(store.delete_meta("k"));
  EXPECT_EQ(cached(), std::nullopt);
}

TEST(StoreNetPath, OnlyNetworkIsWrittenWithThreeNulls) {
  NetPath bare;
  bare.network = "wifi:home";
  // The text is compared exactly, so field order and spacing count as part of the format. Unset
  // optional texts and an empty detected list are left out, while the three times are written as
  // null.
  EXPECT_EQ(
      net_path_to_json(bare),
      R"({"network":"wifi:home","worked_at_ms":null,"blocked_at_ms":null,"detected_at_ms":null})");
  // Filled by position, so the values depend on the order in which the members are declared;
  // reordering them would change what this record means.
  NetPath full{"n", "tls", 1, "r", "tcp", "tls_reset", 2, "ws", {"ip_drop", "throttled"}, 3};
  EXPECT_EQ(
      net_path_to_json(full),
      R"({"network":"n","path":"tls","worked_at_ms":1,"route":"r","blocked_path":"tcp","block":"tls_reset",)"
      R"("blocked_at_ms":2,"detected_path":"ws","detected":["ip_drop","throttled"],"detected_at_ms":3})");
  EXPECT_EQ(net_path_from_json(net_path_to_json(full)), full);
  EXPECT_EQ(net_path_from_json(net_path_to_json(bare)), bare);
}

// Unknown fields, outer white space and a positional array cut short after three entries are
// accepted. Refused are a missing, repeated or null network, a fractional time, a detected value
// that is not a list, text after the object and an unclosed object.
TEST(StoreNetPath, ReaderRejections) {
  struct Case {
    const char* json;
    bool ok;
  } cases[] = {
      {R"({"network":"n"})", true},
      {R"({"network":"n","later":{"x":[1]}})", true},
      {R"( {"network":"n"}  )", true},
      {R"(["n","p",5])", true},
      {R"({})", false},
      {R"({"path":"p"})", false},
      {R"({"network":"n","network":"n"})", false},
      {R"({"network":null})", false},
      {R"({"network":"n","worked_at_ms":1.5})", false},
      {R"({"network":"n","detected":"ip_drop"})", false},
      {R"({"network":"n"}x)", false},
      {R"({"network":"n")", false},
  };
  for (const auto& c : cases) EXPECT_EQ(net_path_from_json(c.json).has_value(), c.ok) << c.json;
}

TEST(StoreNetPath, StoredUnderTheTagAndReadBack) {
  TempDir dir;
  const auto path = dir.file("s.db");
  auto store = open_ok(path);
  EXPECT_EQ(store.net_path("home").value(), std::optional<NetPath>());
  NetPath home{"home",       "tls",        10,           std::nullopt, std::nullopt,
               std::nullopt, std::nullopt, std::nullopt, {},           {}};
  // Differs from the first record in the letter case of its name and in its path, so a lookup that
  // folded case would return the wrong one or overwrite it.
  NetPath other = home;
  other.network = "Home";
  other.path = "ws";
  ASSERT_TRUE(store.set_net_path(home, 100));
  ASSERT_TRUE(store.set_net_path(other, 100));
  EXPECT_EQ(**store.net_path("home"), home);
  EXPECT_EQ(**store.net_path("Home"), other);

  RawDb db(path);
  // Rows are found by a tag computed from "net:" and the network name, so the raw query has to
  // derive the same tag from the store's keys.
  const Tag tag = store.keys().tag("net:home");
  EXPECT_EQ(
      db.one("SELECT count(*) FROM net_paths WHERE hex(tag) = upper('" + util::to_hex(tag) + "')"),
      "1");
  // A hand-made record without "network" does not decode.
  db.set_blob("UPDATE net_paths SET data = ? WHERE hex(tag) = upper('" + util::to_hex(tag) + "')",
              store.keys().seal("net_paths:" + util::to_hex(tag), R"({"path":"tls"})"));
  // The replacement was sealed with the right keys and under this row's own context, so it
  // decrypts; the error comes from the decoding step, where the network is missing.
  auto broken = store.net_path("home");
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().message(), "stored value failed to decrypt or decode: net_path");
}

TEST(StoreNetPath, KeepsTheNewest64) {
  TempDir dir;
  auto store = open_ok(dir.file("s.db"));
  auto net = [](int i) {
    NetPath p;
    p.network = "net" + std::to_string(i);
    return p;
  };
  // Fills the table exactly to its limit with times 1000 to 1063, so nothing has been pruned yet.
  for (int i = 0; i < 64; ++i) ASSERT_TRUE(store.set_net_path(net(i), 1000 + i));
  // Rewriting the oldest makes it the newest; the 65th then drops net1.
  ASSERT_TRUE(store.set_net_path(net(0), 2000));
  ASSERT_TRUE(store.set_net_path(net(64), 2001));
  EXPECT_TRUE(*store.net_path("net0"));
  EXPECT_FALSE(*store.net_path("net1"));
  EXPECT_TRUE(*store.net_path("net2"));
  EXPECT_TRUE(*store.net_path("net64"));

  // Equal times: the row written later survives.
  ASSERT_TRUE(store.set_net_path(net(100), 5000));
  ASSERT_TRUE(store.set_net_path(net(101), 5000));
  // Before this loop the table holds net100 and net101 at 5000 and 62 rows with times of 2001 or
  // less. The 62 new rows push those out one by one, leaving the pair at 5000 as the oldest of 64.
  for (int i = 0; i < 62; ++i) ASSERT_TRUE(store.set_net_path(net(200 + i), 6000));
  ASSERT_TRUE(store.set_net_path(net(300), 4000));  // older than all: pruned at once
  EXPECT_FALSE(*store.net_path("net300"));
  // The 65th row forces a choice between the two at 5000, and net100, written first, goes.
  ASSERT_TRUE(store.set_net_path(net(301), 6000));
  EXPECT_FALSE(*store.net_path("net100"));
  EXPECT_TRUE(*store.net_path("net101"));
}

}  // namespace
}  // namespace orlind::store
