// Transactions and the prepared-statement cache.

#include <stdexcept>
#include <thread>

#include "store/shared_store.h"
#include "store/store_test_support.h"
#include "store/tables.h"
#include "util/expected.h"

namespace orlind::store {
namespace {

using testing::bytes;
using testing::open_ok;
using testing::RawDb;
using testing::TempDir;

// Stands in for a caller's own error type. A store failure fills the optional, while the string
// form leaves it empty, so a test can recognise the step's own error by its text.
struct AppError {
  explicit AppError(StoreError e) : store(std::move(e)) {}
  explicit AppError(std::string t) : text(std::move(t)) {}
  std::optional<StoreError> store;
  std::string text;
};

// Both writes go through before the step returns its error, so there is real work to undo in two
// tables. The step's error has to come back unchanged.
TEST(StoreAtomically, FailureAfterTwoWritesLeavesNeither) {
  TempDir dir;
  const auto path = dir.file("s.db");
  auto store = open_ok(path);
  auto result = store.atomically([](Store& s) -> std::expected<int, AppError> {
    // The write failures carry another text, so finding "late failure" below proves that both
    // writes had succeeded.
    if (!s.set_meta("a", bytes("1"))) return std::unexpected(AppError("write"));
    if (!store::chats(s).ensure("alice")) return std::unexpected(AppError("write"));
    return std::unexpected(AppError("late failure"));
  });
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().text, "late failure");
  EXPECT_FALSE(store.connection().in_transaction());
  // The dereference opens the result of the read itself. What is tested is the value inside, which
  // has to be absent.
  EXPECT_FALSE(*store.meta("a"));
  EXPECT_TRUE(store::chats(store).peers()->empty());
}

TEST(StoreAtomically, ThrowingStepRollsBackAndRethrows) {
  TempDir dir;
  auto store = open_ok(dir.file("s.db"));
  // The return type must be spelled out: the lambda only throws, so it would otherwise be deduced
  // as void instead of a result type.
  EXPECT_THROW((void)store.atomically([](Store& s) -> std::expected<void, StoreError> {
    (void)s.set_meta("a", bytes("1"));
    throw std::runtime_error("boom");
  }),
               std::runtime_error);
  EXPECT_FALSE(store.connection().in_transaction());
  EXPECT_FALSE(*store.meta("a"));
}

TEST(StoreAtomically, SuccessCommitsAndReturnsTheResult) {
  TempDir dir;
  const auto path = dir.file("s.db");
  {
    // The inner block destroys this store before the file is opened again, so the values checked
    // at the end come from the database file and not from state held by the first connection.
    auto store = open_ok(path);
    auto result = store.atomically([](Store& s) -> std::expected<int, StoreError> {
      ORLIND_TRY(s.set_meta("a", bytes("1")));
      ORLIND_TRY(s.set_meta("b", bytes("2")));
      return 42;
    });
    ASSERT_TRUE(result);
    EXPECT_EQ(*result, 42);
  }
  auto store = open_ok(path);
  EXPECT_TRUE(*store.meta("a"));
  EXPECT_TRUE(*store.meta("b"));
}

// SQLite does not nest BEGIN on one connection. The inner call therefore fails before its step
// runs, and the outer transaction stays open and can still commit.
TEST(StoreAtomically, BeginFailureSkipsTheOperation) {
  TempDir dir;
  auto store = open_ok(dir.file("s.db"));
  bool ran = false;
  auto outer = store.atomically([&](Store& s) -> std::expected<void, StoreError> {
    auto inner = s.atomically([&](Store&) -> std::expected<void, StoreError> {
      ran = true;
      return {};
    });
    EXPECT_FALSE(inner);
    // The part after the prefix is SQLite's own wording.
    EXPECT_EQ(inner.error().message(), "database: cannot start a transaction within a transaction");
    return {};
  });
  EXPECT_TRUE(outer);
  EXPECT_FALSE(ran);
}

// A deferred foreign key is checked at COMMIT, so the INSERT succeeds and the commit fails. SQLite
// keeps the transaction open after such a failure, so without a rollback the next BEGIN would fail
// too.
TEST(StoreAtomically, FailedCommitLeavesTheConnectionUsable) {
  TempDir dir;
  const auto path = dir.file("s.db");
  auto store = open_ok(path);
  {
    RawDb db(path);
    db.exec(
        "CREATE TABLE parent (id INTEGER PRIMARY KEY);"
        "CREATE TABLE child (p INTEGER REFERENCES parent(id) DEFERRABLE INITIALLY DEFERRED);");
  }
  ASSERT_TRUE(store.connection().exec("PRAGMA foreign_keys = ON"));
  auto result = store.atomically([](Store& s) -> std::expected<void, StoreError> {
    // The parent table is empty, so 99 refers to no row.
    return s.connection().exec("INSERT INTO child VALUES (99)");
  });
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message(), "database: FOREIGN KEY constraint failed");
  EXPECT_FALSE(store.connection().in_transaction());
  EXPECT_TRUE(store.atomically([](Store& s) { return s.set_meta("after", bytes("ok")); }));
}

TEST(StoreStatementCache, StaysBoundedAndServesNestedUses) {
  TempDir dir;
  auto store = open_ok(dir.file("s.db"));
  auto& db = store.connection();
  // Forty different texts need forty separate statements, which puts pressure on the cache limit
  // checked after the loop.
  for (int i = 0; i < 40; ++i) {
    auto stmt = db.cached("SELECT " + std::to_string(i));
    ASSERT_TRUE(stmt);
    ASSERT_TRUE(stmt->step().value_or(false));
    EXPECT_EQ(stmt->int64(0).value_or(-1), i);
  }
  EXPECT_LE(db.cached_count(), sql::Connection::cache_capacity);

  auto outer = db.cached("SELECT ?1");
  ASSERT_TRUE(outer);
  outer->bind(1, std::int64_t{1});
  ASSERT_TRUE(outer->step().value_or(false));
  // The same text is requested while the outer statement is still on its row. Sharing one
  // statement would let the second bind and step disturb the first, so outer must still read 1 and
  // inner 2.
  auto inner = db.cached("SELECT ?1");
  ASSERT_TRUE(inner);
  inner->bind(1, std::int64_t{2});
  ASSERT_TRUE(inner->step().value_or(false));
  EXPECT_EQ(outer->int64(0).value_or(-1), 1);
  EXPECT_EQ(inner->int64(0).value_or(-1), 2);
}

TEST(StoreShared, ThreadsTakeTurnsThroughTheGuard) {
  TempDir dir;
  SharedStore shared(open_ok(dir.file("s.db")));
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // The loop variable t is copied because it changes while the threads run. The store can be
    // captured by reference because the threads are joined before it goes away.
    threads.emplace_back([&shared, t] {
      for (int i = 0; i < 25; ++i) {
        auto store = shared.lock();
        auto r = store->atomically([&](Store& s) {
          return s.set_meta("k" + std::to_string(t) + "-" + std::to_string(i), bytes("v"));
        });
        ASSERT_TRUE(r);
      }
    });
  }
  for (auto& th : threads) th.join();
  auto store = shared.lock();
  auto count = store->connection().prepare("SELECT count(*) FROM meta");
  ASSERT_TRUE(count && count->step().value_or(false));
  // The keys run from k0-0 to k3-24 without repeats, so 4 threads times 25 writes add 100 rows.
  EXPECT_EQ(count->int64(0).value_or(0), 101);  // 100 and the canary
}

// Work queued by the lock's holder runs after the release, in order, and only for
// transactions that committed (a rollback and a failed COMMIT drop theirs).
TEST(StoreShared, WorkQueuedUnderTheLockRunsAfterReleaseOnlyForCommits) {
  TempDir dir;
  const auto path = dir.file("s.db");
  {
    RawDb db(path);
    db.exec(
        "CREATE TABLE parent (id INTEGER PRIMARY KEY);"
        "CREATE TABLE child (p INTEGER REFERENCES parent(id) DEFERRABLE INITIALLY DEFERRED);");
  }
  SharedStore shared(open_ok(path));
  std::vector<std::string> ran;
  // The returned closure copies the label, since the parameter is gone by the time the work runs.
  auto note = [&](std::string what) {
    return [&shared, &ran, what] {
      // The lock is free again: the work may take it.
      EXPECT_FALSE(shared.held_here());
      auto again = shared.lock();
      ran.push_back(what);
    };
  };
  EXPECT_FALSE(shared.held_here());
  {
    auto db = shared.lock();
    EXPECT_TRUE(shared.held_here());
    ASSERT_TRUE(db->connection().exec("PRAGMA foreign_keys = ON"));
    // Queued outside a transaction, so no commit or rollback decides its fate.
    shared.after_unlock(note("before"));
    ASSERT_TRUE(db->atomically([&](Store& s) {
      shared.after_unlock(note("committed"));
      return s.set_meta("k", bytes("v"));
    }));
    auto failed = db->atomically([&](Store&) -> std::expected<void, StoreError> {
      shared.after_unlock(note("rolled back"));
      return std::unexpected(StoreError::database("no"));
    });
    ASSERT_FALSE(failed);
    auto commit_failed = db->atomically([&](Store& s) -> std::expected<void, StoreError> {
      shared.after_unlock(note("commit failed"));
      // The step itself succeeds here and the failure comes from COMMIT, so queued work cannot be
      // kept on the step's result alone.
      return s.connection().exec("INSERT INTO child VALUES (99)");
    });
    ASSERT_FALSE(commit_failed);
    EXPECT_EQ(commit_failed.error().message(), "database: FOREIGN KEY constraint failed");
    shared.after_unlock(note("after"));
    EXPECT_TRUE(ran.empty());
  }
  // Five pieces of work were queued and three survive, in the order in which they were queued.
  EXPECT_EQ(ran, (std::vector<std::string>{"before", "committed", "after"}));
  // Nothing is left over for the next holder.
  ran.clear();
  { auto db = shared.lock(); }
  EXPECT_TRUE(ran.empty());
}

}  // namespace
}  // namespace orlind::store
