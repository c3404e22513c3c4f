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

Store::Store(sql::Connection db, Keys keys) : db_(std::move(db)), keys_(std::move(keys)) {
  // The keys are settled (the canary may still swap them) before a sealer can be made.
  static std::atomic<std::uint64_t> handles{0};
  handle_id_ = ++handles;
}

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

std::expected<void, StoreError> Store::begin_immediate() {
  return db_.run_cached("BEGIN IMMEDIATE");
}

std::expected<void, StoreError> Store::commit() {
  auto done = db_.run_cached("COMMIT");
  // A failed COMMIT can leave the transaction open, and every later BEGIN
  // would then fail: end it here. SQLite may have rolled it back on its own.
  if (!done) {
    cached_meta_.clear();
    unfiled_receipts_ = Unfiled::unknown;
    if (db_.in_transaction()) rollback();
  }
  return done;
}

void Store::rollback() {
  cached_meta_.clear();
  filed_rows_.clear();
  unfiled_receipts_ = Unfiled::unknown;
  if (db_.in_transaction()) (void)db_.run_cached("ROLLBACK");
}

void Store::after_unlock(std::function<void()> action) {
  (in_atomically_ ? uncommitted_ : after_unlock_).push_back(std::move(action));
}

std::vector<std::function<void()>> Store::take_after_unlock() {
  // Work of a transaction still open here belongs to no commit: it goes.
  uncommitted_.clear();
  std::vector<std::function<void()>> out;
  out.swap(after_unlock_);
  return out;
}

void Store::settle_after_unlock(bool committed) {
  in_atomically_ = false;
  if (committed)
    for (auto& a : uncommitted_) after_unlock_.push_back(std::move(a));
  uncommitted_.clear();
}

}  // namespace orlind::store
