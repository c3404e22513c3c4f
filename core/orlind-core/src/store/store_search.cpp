// Text search: a read-only second connection and the newest-first scan of message rows.
//
// Bodies are sealed, so no index helps: a search opens message after message. It runs on
// a connection of its own, so the store lock that every other caller takes stays free
// while it does (WAL lets the reader see the last commit while writers go on).

#include <sqlite3.h>

#include "store/row_reads.h"
#include "store/store.h"

namespace orlind::store {

std::expected<Store, StoreError> Store::open_reader() const {
  const char* file = sqlite3_db_filename(db_.raw(), "main");
  // An in-memory or temporary database has no file a second connection could share.
  if (file == nullptr || *file == '\0')
    return std::unexpected(StoreError::database("the store has no file to read from"));
  auto db = sql::Connection::open(file, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX);
  if (!db) return std::unexpected(db.error());
  sqlite3_extended_result_codes(db->raw(), 1);
  sqlite3_busy_timeout(db->raw(), 5000);
  if (auto set = db->exec("PRAGMA query_only = ON;"); !set) return std::unexpected(set.error());
  Store reader(std::move(*db), keys_.clone());
  reader.media_root_ = media_root_;
  return reader;
}

std::expected<void, StoreError> Store::scan_messages(
    std::optional<std::string_view> chat,
    const std::function<std::expected<bool, StoreError>(StoredMessage&&)>& visit) {
  return reading([&]() -> std::expected<void, StoreError> {
    // The sort holds row numbers and keys only; each body is read when its turn comes, so
    // a scan that stops early opens no more than it looked at.
    auto order = chat ? db_.prepare(
                            "SELECT rowid FROM messages WHERE tag = ?1 AND deleted = 0 "
                            "ORDER BY sent_at DESC, id DESC")
                      : db_.prepare(
                            "SELECT rowid FROM messages WHERE deleted = 0 "
                            "ORDER BY sent_at DESC, id DESC");
    if (!order) return std::unexpected(order.error());
    if (chat) order->bind_blob(1, keys_.tag(*chat));
    const std::string by_rowid =
        "SELECT " + std::string(MESSAGE_COLUMNS) + " FROM messages WHERE rowid = ?1";
    for (;;) {
      auto has = order->step();
      if (!has) return std::unexpected(has.error());
      if (!*has) return {};
      auto rowid = order->int64(0);
      if (!rowid) return std::unexpected(rowid.error());
      // From the cache, which resets it on its way back, once per row.
      auto row_of = db_.cached(by_rowid);
      if (!row_of) return std::unexpected(row_of.error());
      row_of->bind(1, *rowid);
      auto found = row_of->step();
      if (!found) return std::unexpected(found.error());
      // Inside one read transaction a listed row cannot vanish; skip rather than fail.
      if (!*found) continue;
      auto row = message_row(*row_of);
      if (!row) return std::unexpected(row.error());
      auto message = row_to_message(std::move(*row));
      if (!message) return std::unexpected(message.error());
      auto more = visit(std::move(*message));
      if (!more) return std::unexpected(more.error());
      if (!*more) return {};
    }
  });
}

}  // namespace orlind::store
