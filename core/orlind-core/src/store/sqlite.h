#pragma once

// A thin RAII layer over the SQLite C API: one connection, statements with
// bindings checked at step time, typed column reads that refuse the wrong
// storage class, and a small cache of prepared statements.

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "store/store_error.h"

struct sqlite3;
struct sqlite3_stmt;

namespace orlind::store::sql {

using Bytes = std::vector<std::uint8_t>;

class StatementCache;

class Statement {
 public:
  Statement(Statement&& other) noexcept;
  Statement& operator=(Statement&& other) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement();

  Statement& bind(int index, std::int64_t value);
  Statement& bind(int index, std::optional<std::int64_t> value);
  Statement& bind(int index, std::string_view text);
  Statement& bind(int index, const char* text) { return bind(index, std::string_view(text)); }
  Statement& bind(int index, const std::string& text) {
    return bind(index, std::string_view(text));
  }
  Statement& bind(int index, const std::optional<std::string>& text);
  Statement& bind_blob(int index, std::span<const std::uint8_t> bytes);
  Statement& bind_blob(int index, const Bytes& bytes) {
    return bind_blob(index, std::span<const std::uint8_t>(bytes));
  }
  // Binds the bytes without a copy: they must stay as they are until this statement is
  // released (or bound again), for a value of a few kilobytes written with every message.
  Statement& bind_blob_in_place(int index, std::span<const std::uint8_t> bytes);
  Statement& bind_opt_blob(int index, const std::optional<Bytes>& bytes);
  Statement& bind_null(int index);

  // Advances one row: true when a row is ready, false when the statement is done.
  std::expected<bool, StoreError> step();
  // Runs the statement to its end, discarding any rows.
  std::expected<void, StoreError> run();
  // Rows changed by the last completed insert, update or delete of the connection.
  int changes() const;

  std::expected<std::int64_t, StoreError> int64(int column) const;
  std::expected<std::optional<std::int64_t>, StoreError> opt_int64(int column) const;
  std::expected<bool, StoreError> boolean(int column) const;
  std::expected<std::string, StoreError> text(int column) const;
  std::expected<std::optional<std::string>, StoreError> opt_text(int column) const;
  std::expected<Bytes, StoreError> blob(int column) const;
  std::expected<std::optional<Bytes>, StoreError> opt_blob(int column) const;
  // The same bytes where the statement holds them, without a copy: valid until the statement
  // steps, is reset or goes, for a reader that opens or compares them at once.
  std::expected<std::span<const std::uint8_t>, StoreError> blob_view(int column) const;
  std::expected<std::optional<std::span<const std::uint8_t>>, StoreError> opt_blob_view(
      int column) const;
  bool is_null(int column) const;

 private:
  friend class Connection;
  friend class StatementCache;
  Statement(sqlite3* db, sqlite3_stmt* stmt, StatementCache* cache);
  void note_bind(int rc);
  StoreError type_error(int column, const char* wanted) const;
  void release();

  sqlite3* db_ = nullptr;
  sqlite3_stmt* stmt_ = nullptr;
  StatementCache* cache_ = nullptr;  // set when the statement goes back to the cache
  std::optional<StoreError> bind_error_;
};

class Connection {
 public:
  // Opens (creating when missing) with the given sqlite3_open_v2 flags.
  static std::expected<Connection, StoreError> open(const std::string& path, int flags);

  Connection(Connection&& other) noexcept;
  Connection& operator=(Connection&& other) noexcept;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection();

  sqlite3* raw() const { return db_; }
  // Runs a batch of statements separated by semicolons.
  std::expected<void, StoreError> exec(const std::string& batch);
  // A statement from the connection's cache; prepared on first use. A statement still in
  // use is never handed out twice: a nested use of the same text gets one of its own.
  std::expected<Statement, StoreError> prepare(std::string_view sql);
  std::expected<Statement, StoreError> cached(std::string_view sql) { return prepare(sql); }
  // Runs one statement of the cache to its end: for the transaction control statements,
  // which every write and most reads run, so they are parsed once.
  std::expected<void, StoreError> run_cached(std::string_view sql);
  // The connection's last error as a store error.
  StoreError last_error() const;
  bool in_transaction() const;
  std::int64_t last_insert_rowid() const;
  std::size_t cached_count() const;

  static constexpr std::size_t cache_capacity = 64;

 private:
  explicit Connection(sqlite3* db);
  void close();

  sqlite3* db_ = nullptr;
  std::unique_ptr<StatementCache> cache_;
};

}  // namespace orlind::store::sql
