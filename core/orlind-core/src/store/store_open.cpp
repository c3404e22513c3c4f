// Opening a store: the file, its keys and schema, and the core's transactions and queue of work
// for after the lock's release.

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <atomic>

#include "labels/labels.h"
#include "store/schema.h"
#include "store/store.h"
#include "util/expected.h"

namespace orlind::store {

namespace {

std::span<const std::uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// A new database file is private to the user; SQLite gives its -wal and -shm
// files the same mode.
void create_private(const std::string& path) {
  if (path.starts_with("file:") || path.empty() || path == ":memory:") return;
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd >= 0) ::close(fd);
}

}  // namespace

StoreCore::StoreCore(sql::Connection connection, Keys row_keys)
    : db(std::move(connection)), keys(std::move(row_keys)) {
  // The keys are settled (the canary may still swap them) before a sealer can be made.
  static std::atomic<std::uint64_t> handles{0};
  handle_id = ++handles;
}

Store::Store(sql::Connection db, Keys keys) : c_(std::move(db), std::move(keys)) {}

std::expected<Store, StoreError> Store::open(const std::filesystem::path& path,
                                             std::span<const std::uint8_t> root_key) {
  const std::string& native = path.native();
  if (native.find('\0') != std::string::npos) {
    return std::unexpected(StoreError::database("path contains a NUL byte"));
  }
  create_private(native);
  auto db = sql::Connection::open(
      native, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX);
  ORLIND_TRY(db);
  sqlite3_extended_result_codes(db->raw(), 1);
  sqlite3_busy_timeout(db->raw(), 5000);
  return init(std::move(*db), root_key);
}

std::expected<Store, StoreError> Store::init(sql::Connection connection,
                                             std::span<const std::uint8_t> root_key) {
  auto keys = Keys::derive_with(bytes_of(labels::store_salt), root_key);
  ORLIND_TRY(keys);
  if (auto set = connection.exec(
          "PRAGMA journal_mode = WAL; PRAGMA synchronous = FULL; PRAGMA secure_delete = ON;"
          // Sealed values and 32-byte tags make the file about twice the size of its plain
          // form: the chat list of a few thousand chats did not fit SQLite's default 2 MiB
          // page cache and read its pages from the file on every call.
          " PRAGMA cache_size = -16384;");
      !set) {
    return std::unexpected(set.error());
  }
  ORLIND_TRY(connection.exec(std::string(schema::base())));
  ORLIND_TRY(schema::migrate(connection));
  Store store(std::move(connection), std::move(*keys));
  ORLIND_TRY(store.check_canary(root_key));
  return store;
}

std::expected<void, StoreError> StoreCore::begin_immediate() {
  return db.run_cached("BEGIN IMMEDIATE");
}

std::expected<void, StoreError> StoreCore::commit() {
  auto done = db.run_cached("COMMIT");
  // A failed COMMIT can leave the transaction open, and every later BEGIN
  // would then fail: end it here. SQLite may have rolled it back on its own.
  if (!done) {
    cached_meta.clear();
    unfiled_receipts = Unfiled::unknown;
    if (db.in_transaction()) rollback();
  }
  return done;
}

void StoreCore::rollback() {
  cached_meta.clear();
  filed_rows.clear();
  unfiled_receipts = Unfiled::unknown;
  if (db.in_transaction()) (void)db.run_cached("ROLLBACK");
}

void StoreCore::forget_undone() {
  cached_meta.clear();
  filed_rows.clear();
  unfiled_receipts = Unfiled::unknown;
}

void StoreCore::after_unlock(std::function<void()> action) {
  (in_atomically ? uncommitted : after_unlock_queue).push_back(std::move(action));
}

std::vector<std::function<void()>> StoreCore::take_after_unlock() {
  // Work of a transaction still open here belongs to no commit: it goes.
  uncommitted.clear();
  std::vector<std::function<void()>> out;
  out.swap(after_unlock_queue);
  return out;
}

void StoreCore::settle_after_unlock(bool committed) {
  in_atomically = false;
  if (committed)
    for (auto& a : uncommitted) after_unlock_queue.push_back(std::move(a));
  uncommitted.clear();
}

std::expected<Store, StoreError> Store::open_reader() const {
  const char* file = sqlite3_db_filename(c_.db.raw(), "main");
  // An in-memory or temporary database has no file a second connection could share.
  if (file == nullptr || *file == '\0')
    return std::unexpected(StoreError::database("the store has no file to read from"));
  auto db = sql::Connection::open(file, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX);
  ORLIND_TRY(db);
  sqlite3_extended_result_codes(db->raw(), 1);
  sqlite3_busy_timeout(db->raw(), 5000);
  if (auto set = db->exec("PRAGMA query_only = ON;"); !set) return std::unexpected(set.error());
  Store reader(std::move(*db), c_.keys.clone());
  reader.c_.media_root = c_.media_root;
  return reader;
}

std::expected<void, StoreError> Store::checkpoint_log() {
  auto stmt = c_.db.prepare("PRAGMA wal_checkpoint(TRUNCATE)");
  ORLIND_TRY(stmt);
  ORLIND_TRY(stmt->step());
  return {};
}

}  // namespace orlind::store
