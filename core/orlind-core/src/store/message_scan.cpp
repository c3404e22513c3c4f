// MessageTable, text search: the newest-first scan of message rows.
//
// Bodies are sealed, so no index helps: a search opens message after message. It runs on
// a connection of its own (Store::open_reader), so the store lock that every other caller takes
// stays free while it does (WAL lets the reader see the last commit while writers go on).

#include <sqlite3.h>

#include "store/row_reads.h"
#include "store/store.h"
#include "store/tables.h"
#include "util/expected.h"

namespace orlind::store {

std::expected<void, StoreError> MessageTable::scan(
    std::optional<std::string_view> chat,
    const std::function<std::expected<bool, StoreError>(StoredMessage&&)>& visit) {
  return c_.reading([&]() -> std::expected<void, StoreError> {
    // The sort holds row numbers and keys only; each body is read when its turn comes, so
    // a scan that stops early opens no more than it looked at.
    auto order = chat ? c_.db.prepare(
                            "SELECT rowid FROM messages WHERE tag = ?1 AND deleted = 0 "
                            "ORDER BY sent_at DESC, id DESC")
                      : c_.db.prepare(
                            "SELECT rowid FROM messages WHERE deleted = 0 "
                            "ORDER BY sent_at DESC, id DESC");
    ORLIND_TRY(order);
    if (chat) order->bind_blob(1, c_.keys.tag(*chat));
    const std::string by_rowid =
        "SELECT " + std::string(MESSAGE_COLUMNS) + " FROM messages WHERE rowid = ?1";
    for (;;) {
      auto has = order->step();
      ORLIND_TRY(has);
      if (!*has) return {};
      auto rowid = order->int64(0);
      ORLIND_TRY(rowid);
      // From the cache, which resets it on its way back, once per row.
      auto row_of = c_.db.cached(by_rowid);
      ORLIND_TRY(row_of);
      row_of->bind(1, *rowid);
      auto found = row_of->step();
      ORLIND_TRY(found);
      // Inside one read transaction a listed row cannot vanish; skip rather than fail.
      if (!*found) continue;
      auto row = message_row(*row_of);
      ORLIND_TRY(row);
      // A scan passes each row once: keeping its bodies would only push out the pages'.
      auto message = c_.row_to_message(std::move(*row), /*keep_body=*/false);
      ORLIND_TRY(message);
      auto more = visit(std::move(*message));
      ORLIND_TRY(more);
      if (!*more) return {};
    }
  });
}

}  // namespace orlind::store
