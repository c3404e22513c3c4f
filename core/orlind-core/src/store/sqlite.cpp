/*
 * Wraps one SQLite connection so that prepared statements are reused and failures come back as
 * StoreError values. A Connection takes statements from its StatementCache; a Statement is bound,
 * stepped and read, and on destruction returns its handle there, reset and unbound. Bind failures
 * are held in the Statement and surface at the next step, so binds can be chained. Statements
 * point at the cache and the connection, so they must be gone before the Connection closes.
 */
#include "store/sqlite.h"

#include <sqlite3.h>

#include <algorithm>

#include "store/wal_vfs.h"
#include "util/expected.h"

namespace orlind::store::sql {

namespace {

StoreError db_error(sqlite3* db) {
  return StoreError::database(db != nullptr ? sqlite3_errmsg(db) : "out of memory");
}

const char* storage_class_name(int type) {
  switch (type) {
    case SQLITE_INTEGER:
      return "Integer";
    case SQLITE_FLOAT:
      return "Real";
    case SQLITE_TEXT:
      return "Text";
    case SQLITE_BLOB:
      return "Blob";
    default:
      return "Null";
  }
}

}  // namespace

// Up to `Connection::cache_capacity` prepared statements, least recently used
// dropped first. A statement in use is never handed out twice: a nested use of
// the same text gets a statement of its own.
class StatementCache {
 public:
  explicit StatementCache(sqlite3* db) : db_(db) {}
  StatementCache(const StatementCache&) = delete;
  StatementCache& operator=(const StatementCache&) = delete;
  ~StatementCache() {
    for (auto& e : entries_) sqlite3_finalize(e.stmt);
  }

  // The match is on the exact text, so the same query with other spacing gets an entry of its own.
  // With no idle match the text is prepared afresh, even when a busy entry has the same text.
  std::expected<Statement, StoreError> take(std::string_view sql) {
    ++clock_;
    for (auto& e : entries_) {
      if (!e.in_use && e.sql == sql) {
        e.in_use = true;
        e.used = clock_;
        return Statement(db_, e.stmt, this);
      }
    }
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v3(db_, sql.data(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT,
                           &stmt, nullptr) != SQLITE_OK) {
      return std::unexpected(db_error(db_));
    }
    // Room is made by dropping the idle entry with the lowest `used`. With entries used at 5
    // (busy), 7 and 9, the one at 7 goes: the busy one is skipped because a live Statement still
    // holds its handle.
    if (entries_.size() >= Connection::cache_capacity) {
      auto victim = entries_.end();
      for (auto it = entries_.begin(); it != entries_.end(); ++it) {
        if (!it->in_use && (victim == entries_.end() || it->used < victim->used)) victim = it;
      }
      // With every entry busy, the null cache pointer makes this statement finalize itself on
      // release, so the list does not grow past its capacity.
      if (victim == entries_.end()) return Statement(db_, stmt, nullptr);
      sqlite3_finalize(victim->stmt);
      entries_.erase(victim);
    }
    entries_.push_back({std::string(sql), stmt, true, clock_});
    return Statement(db_, stmt, this);
  }

  // The reset ends a half-read query, which would otherwise keep its read transaction open. It
  // leaves bindings in place, so they are cleared separately: the next user starts with NULL
  // parameters, and no pointer from bind_blob_in_place stays in an idle statement.
  void give_back(sqlite3_stmt* stmt) {
    sqlite3_reset(stmt);
    sqlite3_clear_bindings(stmt);
    for (auto& e : entries_) {
      if (e.stmt == stmt) {
        e.in_use = false;
        return;
      }
    }
    sqlite3_finalize(stmt);
  }

  std::size_t size() const { return entries_.size(); }

 private:
  struct Entry {
    std::string sql;
    sqlite3_stmt* stmt;
    bool in_use;
    std::uint64_t used;
  };
  sqlite3* db_;
  std::vector<Entry> entries_;
  std::uint64_t clock_ = 0;
};

// ---- Statement ----

Statement::Statement(sqlite3* db, sqlite3_stmt* stmt, StatementCache* cache)
    : db_(db), stmt_(stmt), cache_(cache) {}

Statement::Statement(Statement&& other) noexcept
    : db_(other.db_),
      stmt_(other.stmt_),
      cache_(other.cache_),
      bind_error_(std::move(other.bind_error_)) {
  other.stmt_ = nullptr;
}

Statement& Statement::operator=(Statement&& other) noexcept {
  if (this != &other) {
    release();
    db_ = other.db_;
    stmt_ = other.stmt_;
    cache_ = other.cache_;
    bind_error_ = std::move(other.bind_error_);
    other.stmt_ = nullptr;
  }
  return *this;
}

Statement::~Statement() {
  release();
}

void Statement::release() {
  if (stmt_ == nullptr) return;
  if (cache_ != nullptr) {
    cache_->give_back(stmt_);
  } else {
    sqlite3_finalize(stmt_);
  }
  stmt_ = nullptr;
}

// Keeps the first failure. It stays until another Statement is moved in, so each later step fails
// too, even after a good bind to the same index.
void Statement::note_bind(int rc) {
  if (rc != SQLITE_OK && !bind_error_) bind_error_ = db_error(db_);
}

Statement& Statement::bind(int index, std::int64_t value) {
  note_bind(sqlite3_bind_int64(stmt_, index, value));
  return *this;
}

Statement& Statement::bind(int index, std::optional<std::int64_t> value) {
  return value ? bind(index, *value) : bind_null(index);
}

Statement& Statement::bind(int index, std::string_view text) {
  note_bind(
      sqlite3_bind_text64(stmt_, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
  return *this;
}

Statement& Statement::bind(int index, const std::optional<std::string>& text) {
  return text ? bind(index, std::string_view(*text)) : bind_null(index);
}

namespace {

// A zero-length blob must still bind as a blob, not as NULL.
const void* blob_data(std::span<const std::uint8_t> bytes) {
  // SQLite binds NULL for a null pointer, which an empty span may have. The byte is static so that
  // its address also stays valid for bindings made without a copy.
  static const std::uint8_t empty = 0;
  return bytes.empty() ? &empty : bytes.data();
}

}  // namespace

Statement& Statement::bind_blob(int index, std::span<const std::uint8_t> bytes) {
  note_bind(sqlite3_bind_blob64(stmt_, index, blob_data(bytes), bytes.size(), SQLITE_TRANSIENT));
  return *this;
}

Statement& Statement::bind_blob_in_place(int index, std::span<const std::uint8_t> bytes) {
  note_bind(sqlite3_bind_blob64(stmt_, index, blob_data(bytes), bytes.size(), SQLITE_STATIC));
  return *this;
}

Statement& Statement::bind_opt_blob(int index, const std::optional<Bytes>& bytes) {
  return bytes ? bind_blob(index, std::span<const std::uint8_t>(*bytes)) : bind_null(index);
}

Statement& Statement::bind_null(int index) {
  note_bind(sqlite3_bind_null(stmt_, index));
  return *this;
}

std::expected<bool, StoreError> Statement::step() {
  // Stops before anything runs: a parameter whose bind failed would otherwise keep its earlier
  // value, NULL on a fresh statement, and could be written.
  if (bind_error_) return std::unexpected(*bind_error_);
  const int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  return std::unexpected(db_error(db_));
}

std::expected<void, StoreError> Statement::run() {
  for (;;) {
    auto more = step();
    ORLIND_TRY(more);
    if (!*more) return {};
  }
}

int Statement::changes() const {
  return sqlite3_changes(db_);
}

// A NULL in column 2, named body, read as a blob gives "invalid column type Null at index: 2,
// name: body (wanted Blob)".
StoreError Statement::type_error(int column, const char* wanted) const {
  const char* name = sqlite3_column_name(stmt_, column);
  return StoreError::database(std::string("invalid column type ") +
                              storage_class_name(sqlite3_column_type(stmt_, column)) +
                              " at index: " + std::to_string(column) +
                              ", name: " + (name ? name : "") + " (wanted " + wanted + ")");
}

bool Statement::is_null(int column) const {
  return sqlite3_column_type(stmt_, column) == SQLITE_NULL;
}

// SQLite's own read would turn a NULL or the text 'abc' into 0; checking the storage class first
// makes that an error.
std::expected<std::int64_t, StoreError> Statement::int64(int column) const {
  if (sqlite3_column_type(stmt_, column) != SQLITE_INTEGER) {
    return std::unexpected(type_error(column, "Integer"));
  }
  return sqlite3_column_int64(stmt_, column);
}

std::expected<std::optional<std::int64_t>, StoreError> Statement::opt_int64(int column) const {
  if (is_null(column)) return std::optional<std::int64_t>();
  auto v = int64(column);
  ORLIND_TRY(v);
  return std::optional<std::int64_t>(*v);
}

std::expected<bool, StoreError> Statement::boolean(int column) const {
  auto v = int64(column);
  ORLIND_TRY(v);
  return *v != 0;
}

std::expected<std::string, StoreError> Statement::text(int column) const {
  if (sqlite3_column_type(stmt_, column) != SQLITE_TEXT) {
    return std::unexpected(type_error(column, "Text"));
  }
  // The text is fetched before its length, because the fetch may convert the encoding and change
  // the byte count. Using the count keeps embedded zero bytes.
  const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
  const int n = sqlite3_column_bytes(stmt_, column);
  return std::string(p ? p : "", static_cast<std::size_t>(n));
}

std::expected<std::optional<std::string>, StoreError> Statement::opt_text(int column) const {
  if (is_null(column)) return std::optional<std::string>();
  auto v = text(column);
  ORLIND_TRY(v);
  return std::optional<std::string>(std::move(*v));
}

std::expected<std::span<const std::uint8_t>, StoreError> Statement::blob_view(int column) const {
  if (sqlite3_column_type(stmt_, column) != SQLITE_BLOB) {
    return std::unexpected(type_error(column, "Blob"));
  }
  const auto* p = static_cast<const std::uint8_t*>(sqlite3_column_blob(stmt_, column));
  const int n = sqlite3_column_bytes(stmt_, column);
  // SQLite returns a null pointer for a zero-length blob, so this is an empty value, not a
  // failure. A NULL column was already refused above.
  if (p == nullptr || n <= 0) return std::span<const std::uint8_t>();
  return std::span<const std::uint8_t>(p, static_cast<std::size_t>(n));
}

std::expected<std::optional<std::span<const std::uint8_t>>, StoreError> Statement::opt_blob_view(
    int column) const {
  if (is_null(column)) return std::optional<std::span<const std::uint8_t>>();
  auto v = blob_view(column);
  ORLIND_TRY(v);
  return std::optional<std::span<const std::uint8_t>>(*v);
}

std::expected<Bytes, StoreError> Statement::blob(int column) const {
  auto v = blob_view(column);
  ORLIND_TRY(v);
  return Bytes(v->begin(), v->end());
}

std::expected<std::optional<Bytes>, StoreError> Statement::opt_blob(int column) const {
  auto v = opt_blob_view(column);
  ORLIND_TRY(v);
  if (!*v) return std::optional<Bytes>();
  return std::optional<Bytes>(Bytes((*v)->begin(), (*v)->end()));
}

// ---- Connection ----

Connection::Connection(sqlite3* db) : db_(db), cache_(std::make_unique<StatementCache>(db)) {}

// The cache lives on the heap, so Statements taken before the move still point at the right one
// afterwards.
Connection::Connection(Connection&& other) noexcept
    : db_(other.db_), cache_(std::move(other.cache_)) {
  other.db_ = nullptr;
}

Connection& Connection::operator=(Connection&& other) noexcept {
  if (this != &other) {
    close();
    db_ = other.db_;
    cache_ = std::move(other.cache_);
    other.db_ = nullptr;
  }
  return *this;
}

Connection::~Connection() {
  close();
}

// Cached statements are finalized before the close; sqlite3_close_v2 would otherwise keep the
// connection alive until its last statement was gone. On a moved-from object this does nothing.
void Connection::close() {
  cache_.reset();
  if (db_ != nullptr) {
    sqlite3_close_v2(db_);
    db_ = nullptr;
  }
}

std::expected<Connection, StoreError> Connection::open(const std::string& path, int flags) {
  sqlite3* db = nullptr;
  const int rc = sqlite3_open_v2(path.c_str(), &db, flags, wal_vfs());
  // A failed open normally still yields a handle that has to be closed, and its message must be
  // read before that. A null handle means SQLite could not allocate one; closing null does
  // nothing.
  if (rc != SQLITE_OK) {
    StoreError e = db ? db_error(db) : StoreError::database(sqlite3_errstr(rc));
    sqlite3_close_v2(db);
    return std::unexpected(std::move(e));
  }
  return Connection(db);
}

// Execution stops at the first failing statement. A batch that began its own transaction can
// therefore leave it open, which is why migrate_to follows a failure with ROLLBACK.
std::expected<void, StoreError> Connection::exec(const std::string& batch) {
  char* message = nullptr;
  const int rc = sqlite3_exec(db_, batch.c_str(), nullptr, nullptr, &message);
  if (rc != SQLITE_OK) {
    StoreError e = StoreError::database(message ? message : sqlite3_errmsg(db_));
    sqlite3_free(message);
    return std::unexpected(std::move(e));
  }
  return {};
}

std::expected<Statement, StoreError> Connection::prepare(std::string_view sql) {
  // Parsing and planning cost more than most of the store's statements take to run, and a
  // received message runs a dozen of them: every statement comes from the cache.
  return cache_->take(sql);
}

std::expected<void, StoreError> Connection::run_cached(std::string_view sql) {
  auto stmt = cache_->take(sql);
  ORLIND_TRY(stmt);
  return stmt->run();
}

StoreError Connection::last_error() const {
  return db_error(db_);
}

bool Connection::in_transaction() const {
  return sqlite3_get_autocommit(db_) == 0;
}

std::int64_t Connection::last_insert_rowid() const {
  return sqlite3_last_insert_rowid(db_);
}

// Counts busy entries too, but not statements prepared beyond the capacity. A moved-from
// connection has no cache and gives 0.
std::size_t Connection::cached_count() const {
  return cache_ ? cache_->size() : 0;
}

}  // namespace orlind::store::sql
