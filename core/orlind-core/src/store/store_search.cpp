// Text search: a read-only second connection and the newest-first scan of message rows.
//
// Bodies are sealed, so no index helps: a search opens message after message. It runs on
// a connection of its own, so the store lock that every other caller takes stays free
// while it does (WAL lets the reader see the last commit while writers go on).

#include <sqlite3.h>

#include "store/row_reads.h"
#include "store/store.h"
#include "util/expected.h"

namespace orlind::store {

std::expected<Store, StoreError> Store::open_reader() const {
  const char* file = sqlite3_db_filename(db_.raw(), "main");
  // An in-memory or temporary database has no file a second connection could share.
  if (file == nullptr || *file == '\0')
    return std::unexpected(StoreError::database("the store has no file to read from"));
  auto db = sql::Connection::open(file, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX);
  ORLIND_TRY(db);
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
    ORLIND_TRY(order);
    if (chat) order->bind_blob(1, keys_.tag(*chat));
    const std::string by_rowid =
        "SELECT " + std::string(MESSAGE_COLUMNS) + " FROM messages WHERE rowid = ?1";
    for (;;) {
      auto has = order->step();
      ORLIND_TRY(has);
      if (!*has) return {};
      auto rowid = order->int64(0);
      ORLIND_TRY(rowid);
      // From the cache, which resets it on its way back, once per row.
      auto row_of = db_.cached(by_rowid);
      ORLIND_TRY(row_of);
      row_of->bind(1, *rowid);
      auto found = row_of->step();
      ORLIND_TRY(found);
      // Inside one read transaction a listed row cannot vanish; skip rather than fail.
      if (!*found) continue;
      auto row = message_row(*row_of);
      ORLIND_TRY(row);
      // A scan passes each row once: keeping its bodies would only push out the pages'.
      auto message = row_to_message(std::move(*row), /*keep_body=*/false);
      ORLIND_TRY(message);
      auto more = visit(std::move(*message));
      ORLIND_TRY(more);
      if (!*more) return {};
    }
  });
}

}  // namespace orlind::store
