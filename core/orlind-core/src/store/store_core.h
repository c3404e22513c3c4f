#pragma once

// What every table of one store shares: the one connection, the keys, the memos the tables
// keep between calls and the queue of work for after the lock's release. A table
// (store/tables.h) is a view of one core for one call; `Store` owns the core and adds what
// is the whole store's (opening, transactions, snapshots). Nothing here takes a lock: the
// core is reached only under `SharedStore`'s lock, as the store is.

#include <cstddef>
#include <cstdint>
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

#include "store/chat_records.h"
#include "store/contact_row.h"
#include "store/keys.h"
#include "store/listed_memo.h"
#include "store/outbox_item.h"
#include "store/sqlite.h"
#include "store/store_error.h"
#include "store/stored_message.h"

namespace orlind::store {

class StoreCore {
 public:
  StoreCore(sql::Connection connection, Keys row_keys);
  StoreCore(StoreCore&&) noexcept = default;
  StoreCore& operator=(StoreCore&&) noexcept = default;
  StoreCore(const StoreCore&) = delete;
  StoreCore& operator=(const StoreCore&) = delete;

  // ---- transactions ----
  std::expected<void, StoreError> begin_immediate();
  std::expected<void, StoreError> commit();
  void rollback();
  // Drops what the memos hold of writes that were undone (a rolled-back savepoint).
  void forget_undone();
  // Runs `op()`, a read of several statements, inside one read transaction (one snapshot
  // and one lock of the file instead of one per statement), or as it is inside an open one.
  template <class F>
  std::invoke_result_t<F&> reading(F&& op);

  // ---- work for after the lock's release ----
  // Queued inside `atomically`, it waits for the commit and is dropped with a rollback or a
  // failed commit.
  void after_unlock(std::function<void()> action);
  std::vector<std::function<void()>> take_after_unlock();
  // Ends the transaction's queue of work for after the release: kept on a commit.
  void settle_after_unlock(bool committed);

  // ---- message rows, read by the tables that list or page them ----
  std::expected<std::string, StoreError> encode_body(const StoredMessage& message) const;
  std::expected<StoredMessage, StoreError> row_to_message(MessageRow row,
                                                          bool keep_body = true) const;
  // The same, with the body `opened` from the row's cell instead of opening it again.
  StoredMessage row_to_message(MessageRow row, Body opened) const;
  // The body sealed as `body` under message `id`.
  std::expected<Body, StoreError> open_body(std::string_view id,
                                            std::span<const std::uint8_t> body) const;
  // Reads every row of a MESSAGE_COLUMNS selection, then opens each.
  std::expected<std::vector<StoredMessage>, StoreError> read_messages(sql::Statement& stmt,
                                                                      bool keep_bodies = true);

  // ---- contact cells, read by the contacts and the chat list ----
  // Text cells opened before, by associated data and sealed bytes: a cell that reads the
  // same under the same associated data opens to the same text, so it is not opened again.
  // The memos of opened cells are keyed by texts that end in the sealed cell, whose last bytes
  // are its authentication tag: hashing those alone spares hashing a whole body for every row.
  // Deliberately not noexcept: the standard library then keeps each entry's hash beside it,
  // so a lookup passes other entries of its bucket by their hashes instead of reading and
  // comparing their keys (long, and mostly alike up to their cells), a cache miss each.
  struct SealedKeyHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view key) const;
  };
  template <class V>
  using SealedMemo = std::unordered_map<std::string, V, SealedKeyHash, std::equal_to<>>;
  using OpenedCells = ListedMemo<std::string, SealedKeyHash>*;
  // The cell's associated data is `ad` followed by `ad_tail`.
  std::expected<std::string, StoreError> open_text_cell(std::string_view ad,
                                                        std::string_view ad_tail,
                                                        std::span<const std::uint8_t> cell,
                                                        std::string_view label,
                                                        OpenedCells memo) const;
  // The CONTACT_COLUMNS of the current row from column `first`, opened for `user_id`.
  std::expected<ContactRow, StoreError> open_contact(const sql::Statement& stmt, int first,
                                                     std::string_view user_id,
                                                     OpenedCells memo = nullptr) const;

  sql::Connection db;
  Keys keys;
  // Tells this handle's keys from those of any other handle in the process, for the values
  // sealed away from it.
  std::uint64_t handle_id = 0;
  std::optional<std::filesystem::path> media_root;
  bool in_atomically = false;
  std::vector<std::function<void()>> uncommitted, after_unlock_queue;

  // ---- the outbox's memos ----
  // The receipt row this handle wrote last, as written. Every received message joins that
  // row; while the row still holds exactly these sealed bytes (no rollback, no other
  // writer), the item is taken from here instead of being opened and parsed again.
  struct WrittenReceipt {
    std::int64_t n = 0;
    Bytes cell;
    std::string key;
    OutboxItem item;
  };
  std::optional<WrittenReceipt> written_receipt;
  // The id rows of the filed receipt rows this handle joined or wrote, by row, as counted
  // then, with the last id it added to each: every received message joins its chat's row,
  // a backlog from many peers joins many rows in turn, and counting a row's ids again reads
  // up to a few hundred keys. Bounded: starts over when full, and after an undone write.
  struct FiledRows {
    std::int64_t rows = 0;
    std::string last_id;
  };
  static constexpr std::size_t filed_rows_limit = 1024;
  std::unordered_map<std::int64_t, FiledRows> filed_rows;
  // Whether a low-priority outbox row is not filed as a receipt row (a row of an earlier
  // version, or one rewritten whole): looked up when unknown, and unknown again after a
  // write that may add such a row or an undone transaction. While none is, a receipt finds
  // the row it joins through the filing alone.
  enum class Unfiled : std::uint8_t { unknown, none, some };
  Unfiled unfiled_receipts = Unfiled::unknown;

  // ---- the meta records' memo ----
  // What `cached_meta` read, by key. The handle is the file's only writer, so its own writes
  // and undone transactions are all that can make an entry wrong.
  std::map<std::string, std::optional<Bytes>, std::less<>> cached_meta;

  // ---- the chat list's and the pages' memos ----
  // The text cells the last chat list opened (peers and names): chat rows and contacts
  // change rarely, so the next list opens only the cells it has not seen.
  ListedMemo<std::string, SealedKeyHash> listed_cells;
  // What the chat list shows of a preview's body: the rest of the body is not kept.
  struct ListedPreview {
    std::string text;
    std::optional<std::uint8_t> attachment_kind;
    std::optional<std::string> sender;
    std::optional<StoredGroupEvent> system;
    std::optional<CallRecord> call;
    std::optional<StoredNotice> notice;
    bool unsupported = false;
    bool thread_root = false;
    static ListedPreview of(Body&& body);
  };
  // The previews the last chat list opened, by message id and sealed cell: most chats' last
  // message is the same from one list to the next.
  ListedMemo<ListedPreview, SealedKeyHash> listed_previews;
  // Bodies opened for message rows, by message id and sealed cell: a chat's newest page is
  // read again each time its view refreshes. Emptied when full, like the keys' tag memo.
  mutable SealedMemo<Body> opened_bodies;
  // The memos' lookup key is put together here, so a cell seen before allocates no key.
  mutable std::string memo_key;
  // The lookup key of the body sealed as `body` under message `id`, in `memo_key`.
  std::string_view body_memo_key(std::string_view id, std::span<const std::uint8_t> body) const;
};

template <class F>
std::invoke_result_t<F&> StoreCore::reading(F&& op) {
  using Result = std::invoke_result_t<F&>;
  if (db.in_transaction()) return std::invoke(op);
  if (auto begun = db.run_cached("BEGIN"); !begun)
    return Result(std::unexpect, std::move(begun.error()));
  try {
    Result result = std::invoke(op);
    // Nothing was written, so ending the transaction either way keeps the result.
    if (!db.run_cached("COMMIT")) rollback();
    return result;
  } catch (...) {
    rollback();
    throw;
  }
}

}  // namespace orlind::store
