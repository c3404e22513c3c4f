#pragma once

// The handle of one profile's encrypted database. One SQLite connection with
// no mutex of its own: callers reach the handle only through `SharedStore`'s
// lock (shared_store.h). Operations never open a transaction of their own;
// several writes that belong together run inside `atomically`.

#include <cstdint>
#include <exception>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "store/change_records.h"
#include "store/chat_records.h"
#include "store/contact_row.h"
#include "store/keys.h"
#include "store/listed_memo.h"
#include "store/net_path.h"
#include "store/outbox_item.h"
#include "store/sqlite.h"
#include "store/store_core.h"
#include "store/store_error.h"
#include "store/stored_message.h"
#include "store/transfer_row.h"

namespace orlind::store {

// A user's record sealed for its row away from the store's lock (see UserTable::sealer).
struct SealedUser {
  std::string user_id;
  Bytes sealed;
  std::uint64_t handle = 0;  // the store handle whose keys sealed it
};

class UserTable;

// Seals user records as UserTable::set_record does, with a holder of the handle's keys of its
// own: it shares no state with the handle, so one other thread may use it while the
// handle is in use, as long as that thread alone uses it.
class UserSealer {
 public:
  UserSealer(UserSealer&&) noexcept = default;
  UserSealer& operator=(UserSealer&&) noexcept = default;

  SealedUser seal(std::string_view user_id, std::span<const std::uint8_t> record) const;
  std::uint64_t handle() const { return handle_; }

 private:
  friend class UserTable;
  UserSealer(Keys keys, std::uint64_t handle) : keys_(std::move(keys)), handle_(handle) {}
  Keys keys_;
  std::uint64_t handle_ = 0;
};

class Store {
 public:
  // Opens (creating when missing) the database at `path` and sets it up.
  static std::expected<Store, StoreError> open(const std::filesystem::path& path,
                                               std::span<const std::uint8_t> root_key);
  // Sets up an open connection: keys, pragmas, schema, migrations, canary.
  static std::expected<Store, StoreError> init(sql::Connection connection,
                                               std::span<const std::uint8_t> root_key);

  Store(Store&&) noexcept = default;
  Store& operator=(Store&&) noexcept = default;
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;
  ~Store() = default;

  // Runs `op(*this)` inside "BEGIN IMMEDIATE" ... "COMMIT". A failed result or
  // an exception from `op` rolls the transaction back (the exception goes on).
  // The result is a std::expected whose error a StoreError converts into.
  template <class F>
  std::invoke_result_t<F&, Store&> atomically(F&& op);
  // As `atomically` when no transaction is open; inside an open one, `op` runs under a
  // savepoint, so a failure undoes only its own writes and the outer transaction goes on.
  template <class F>
  std::invoke_result_t<F&, Store&> atomically_or_nested(F&& op);

  // Work the lock's holder wants done once the store lock is released (announcing what
  // changed). Queued inside `atomically`, it waits for the commit and is dropped with a
  // rollback or a failed commit.
  void after_unlock(std::function<void()> action) { c_.after_unlock(std::move(action)); }
  // Everything queued for after the release, in queue order; `SharedStore` takes it.
  std::vector<std::function<void()>> take_after_unlock() { return c_.take_after_unlock(); }

  // What the tables work over (store/tables.h): the connection, the keys and the memos.
  StoreCore& core() { return c_; }
  const Keys& keys() const { return c_.keys; }
  // The raw connection, for tests and fixtures that inspect or shape the file. Product code
  // goes through the tables (store/tables.h), which keep every statement of the store in
  // one place.
  sql::Connection& connection() { return c_.db; }
  KeyedHash keyed_hash(std::string_view label, std::span<const std::uint8_t> data) const {
    return c_.keys.keyed_hash(label, data);
  }

  // ---- meta records and network paths ----
  std::expected<std::optional<Bytes>, StoreError> meta(std::string_view key);
  std::expected<void, StoreError> set_meta(std::string_view key,
                                           std::span<const std::uint8_t> value);
  std::expected<void, StoreError> delete_meta(std::string_view key);
  std::expected<std::optional<Bytes>, StoreError> raw_meta(std::string_view key);
  // As `meta`, kept in memory by this handle from the first read until the handle writes or
  // deletes the key, or a transaction or savepoint is undone: for records that are read with
  // nearly every envelope and seldom written. Never for secrets (the copy is not wiped).
  std::expected<std::optional<Bytes>, StoreError> cached_meta(std::string_view key);
  std::expected<std::optional<NetPath>, StoreError> net_path(std::string_view network);
  std::expected<void, StoreError> set_net_path(const NetPath& record, std::int64_t now_ms);

  // ---- media root ----
  void set_media_root(std::filesystem::path folder) { c_.media_root = std::move(folder); }
  const std::optional<std::filesystem::path>& media_root() const { return c_.media_root; }

  // Runs `op(*this)`, several reads that belong together, in one read transaction (one
  // snapshot and one lock of the file), or inside the transaction already open.
  template <class F>
  std::invoke_result_t<F&, Store&> read_snapshot(F&& op) {
    return c_.reading([&] { return std::invoke(op, *this); });
  }

  // A second, read-only connection to the same file with the same keys and media root: a
  // long scan on it holds neither this connection nor the lock its callers share.
  std::expected<Store, StoreError> open_reader() const;
  // Moves the write-ahead log into the database file and empties it.
  std::expected<void, StoreError> checkpoint_log();

  // ---- the tables' row types ----
  // What a visitor of the open receipt rows asks for next (OutboxTable::visit_open_receipts).
  enum class ReceiptVisit { next, stop, write };
  // An id joined to a filed receipt row (OutboxTable::join_filed_receipt).
  struct ReceiptJoin {
    std::string id;
    Bytes part;
  };
  // The start of the chat list (ChatTable::first).
  struct ChatListStart {
    std::vector<StoredChat> chats;
    std::uint32_t archived = 0;
  };

 private:
  Store(sql::Connection db, Keys keys);

  std::expected<void, StoreError> check_canary(std::span<const std::uint8_t> root_key);

  StoreCore c_;
};

template <class F>
std::invoke_result_t<F&, Store&> Store::atomically(F&& op) {
  using Result = std::invoke_result_t<F&, Store&>;
  using Error = typename Result::error_type;
  static_assert(std::is_constructible_v<Error, StoreError>,
                "the operation's error must take a StoreError");
  if (auto begun = c_.begin_immediate(); !begun)
    return Result(std::unexpect, Error(std::move(begun.error())));
  c_.in_atomically = true;
  try {
    Result result = std::invoke(op, *this);
    if (!result.has_value()) {
      c_.rollback();
      c_.settle_after_unlock(false);
      return result;
    }
    if (auto committed = c_.commit(); !committed) {
      c_.settle_after_unlock(false);
      return Result(std::unexpect, Error(std::move(committed.error())));
    }
    c_.settle_after_unlock(true);
    return result;
  } catch (...) {
    c_.rollback();
    c_.settle_after_unlock(false);
    throw;
  }
}

template <class F>
std::invoke_result_t<F&, Store&> Store::atomically_or_nested(F&& op) {
  using Result = std::invoke_result_t<F&, Store&>;
  using Error = typename Result::error_type;
  if (!c_.db.in_transaction()) return atomically(std::forward<F>(op));
  if (auto begun = c_.db.exec("SAVEPOINT orlind_nested"); !begun)
    return Result(std::unexpect, Error(std::move(begun.error())));
  auto undo = [&] {
    c_.forget_undone();
    (void)c_.db.exec("ROLLBACK TO orlind_nested");
    (void)c_.db.exec("RELEASE orlind_nested");
  };
  try {
    Result result = std::invoke(op, *this);
    if (!result.has_value()) {
      undo();
      return result;
    }
    if (auto released = c_.db.exec("RELEASE orlind_nested"); !released) {
      undo();
      return Result(std::unexpect, Error(std::move(released.error())));
    }
    return result;
  } catch (...) {
    undo();
    throw;
  }
}

}  // namespace orlind::store
