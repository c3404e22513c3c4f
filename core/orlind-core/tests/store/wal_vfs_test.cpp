// The store's VFS gathers a transaction's log frames and writes them at the commit: a
// second connection, through the platform's VFS, must find every commit whole as soon as
// it is reported, whether the commit syncs or not, and a write that fails at the commit
// must fail the commit and leave the earlier ones as they were.

#include <signal.h>
#include <sqlite3.h>
#include <sys/resource.h>

#include <filesystem>
#include <random>

#include "store/sqlite.h"
#include "store/store_test_support.h"

namespace orlind::store {
namespace {

using testing::RawDb;

sql::Connection open_connection(const std::filesystem::path& path) {
  auto c = sql::Connection::open(path.native(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
  if (!c) throw std::runtime_error(c.error().detail);
  return std::move(*c);
}

void run(sql::Connection& c, const std::string& batch) {
  auto done = c.exec(batch);
  if (!done) throw std::runtime_error(done.error().detail + " in: " + batch);
}

// A new database in WAL mode with the one table `t`, after the given settings.
sql::Connection open_table(const std::filesystem::path& path, const std::string& settings) {
  auto c = open_connection(path);
  run(c, "PRAGMA journal_mode = WAL; " + settings +
             " CREATE TABLE t (id INTEGER PRIMARY KEY, body BLOB NOT NULL);");
  return c;
}

void insert(sql::Connection& c, int id, std::size_t size) {
  auto s = c.prepare("INSERT OR REPLACE INTO t (id, body) VALUES (?1, randomblob(?2))");
  ASSERT_TRUE(s);
  s->bind(1, std::int64_t{id});
  s->bind(2, static_cast<std::int64_t>(size));
  auto done = s->run();
  ASSERT_TRUE(done) << done.error().detail;
}

TEST(StoreVfs, EveryCommitIsWholeForAnotherConnectionOnceReported) {
  for (const char* sync : {"FULL", "OFF"}) {
    SCOPED_TRACE(sync);
    testing::TempDir dir;
    const auto path = dir.file("t.db");
    // A small page cache spills pages of a large transaction to the log before it commits,
    // and SQLite writes the frame of a page changed again in place.
    auto writer =
        open_table(path, std::string("PRAGMA synchronous = ") + sync + "; PRAGMA cache_size = 8;");
    sqlite3_vfs* used = nullptr;
    sqlite3_file_control(writer.raw(), "main", SQLITE_FCNTL_VFS_POINTER, &used);
    ASSERT_NE(used, nullptr);
    EXPECT_STREQ(used->zName, "orlind-store");
    RawDb reader(path);

    std::mt19937 rng(1234);
    std::int64_t rows = 0, bytes = 0;
    for (int t = 0; t < 120; ++t) {
      run(writer, "BEGIN IMMEDIATE");
      const int kind = t % 10;
      // Mostly a few pages; now and then past what the VFS gathers, or many pages in
      // a small cache, the same rows written twice.
      const int count = kind == 9 ? 60 : 1 + static_cast<int>(rng() % 3);
      const std::size_t size = kind == 5 ? (3u << 20) / 2 : rng() % 6000;
      for (int pass = 0; pass < (kind == 9 ? 2 : 1); ++pass)
        for (int i = 0; i < count; ++i) insert(writer, t * 100 + i, size);
      run(writer, "COMMIT");
      rows += count;
      bytes += static_cast<std::int64_t>(count * size);
      ASSERT_EQ(reader.one("SELECT count(*) || ' ' || total(length(body)) FROM t"),
                std::to_string(rows) + " " + std::to_string(bytes) + ".0")
          << "after commit " << t;
    }
    EXPECT_EQ(reader.one("PRAGMA integrity_check"), "ok");
    run(writer, "PRAGMA wal_checkpoint(TRUNCATE)");
    EXPECT_EQ(reader.one("SELECT count(*) FROM t"), std::to_string(rows));
  }
}

TEST(StoreVfs, FramesOfARolledBackTransactionNeverLandOverALaterCommit) {
  testing::TempDir dir;
  const auto path = dir.file("t.db");
  auto first = open_table(path, "PRAGMA cache_size = 8;");
  auto second = open_connection(path);
  // The first connection's transaction spills pages to an empty log and is rolled back
  // (the pages it reads again come from the database file); the second then commits frames
  // at the same place in the log.
  run(first, "PRAGMA wal_checkpoint(TRUNCATE)");
  run(first, "BEGIN IMMEDIATE");
  for (int i = 0; i < 20; ++i) insert(first, i, 3000);
  run(first, "ROLLBACK");
  run(second, "BEGIN IMMEDIATE");
  for (int i = 100; i < 104; ++i) insert(second, i, 3000);
  run(second, "COMMIT");
  run(first, "SELECT count(*) FROM t");
  { auto closed = std::move(first); }

  RawDb reader(path);
  EXPECT_EQ(reader.one("SELECT group_concat(id) FROM t"), "100,101,102,103");
  EXPECT_EQ(reader.one("PRAGMA integrity_check"), "ok");
}

// A limit on the size of files this process writes makes the log's write at commit fail.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t limit) {
    ::getrlimit(RLIMIT_FSIZE, &saved_);
    previous_ = ::signal(SIGXFSZ, SIG_IGN);
    rlimit lower = saved_;
    lower.rlim_cur = limit;
    ::setrlimit(RLIMIT_FSIZE, &lower);
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &saved_);
    ::signal(SIGXFSZ, previous_);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit saved_{};
  sighandler_t previous_ = SIG_DFL;
};

TEST(StoreVfs, AWriteFailingAtCommitFailsItAndKeepsEarlierCommits) {
  testing::TempDir dir;
  const auto path = dir.file("t.db");
  auto writer = open_table(path, "PRAGMA synchronous = FULL;");
  for (int i = 0; i < 5; ++i) insert(writer, i, 3000);
  RawDb reader(path);
  const auto log = std::filesystem::path(path.native() + "-wal");
  {
    FileSizeLimit limit(std::filesystem::file_size(log) + 8192);
    run(writer, "BEGIN IMMEDIATE");
    insert(writer, 100, 200000);
    auto committed = writer.exec("COMMIT");
    ASSERT_FALSE(committed);
    EXPECT_NE(committed.error().detail.find("disk"), std::string::npos) << committed.error().detail;
    if (!sqlite3_get_autocommit(writer.raw())) run(writer, "ROLLBACK");
  }
  EXPECT_EQ(reader.one("SELECT group_concat(id) FROM t"), "0,1,2,3,4");
  // The failure is the commit's, not the connection's: the next commit goes through.
  insert(writer, 5, 100);
  EXPECT_EQ(reader.one("SELECT group_concat(id) FROM t"), "0,1,2,3,4,5");
  EXPECT_EQ(reader.one("PRAGMA integrity_check"), "ok");
}

}  // namespace
}  // namespace orlind::store
