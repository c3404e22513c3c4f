// MessageTable, meeting cards: the few messages of a chat that hold one, found by the row's
// mark instead of by opening a page of bodies.

#include <algorithm>

#include "store/row_reads.h"
#include "store/store.h"
#include "store/tables.h"
#include "util/expected.h"

namespace orlind::store {

namespace {

// A mark says "perhaps": the body decides, so a row stored before rows were marked counts too.
std::vector<StoredMessage> with_meeting(std::vector<StoredMessage> rows) {
  std::erase_if(rows, [](const StoredMessage& m) { return !m.meeting; });
  return rows;
}

// Marks the rows a meetings read opened that were stored before rows were marked, by what their
// bodies hold, so that the next read opens only those holding a card.
std::expected<void, StoreError> mark_opened(StoreCore& c, const std::vector<StoredMessage>& rows) {
  // A row the read opened without a card was stored before rows were marked (a marked one
  // holds a card): none such, nothing to mark.
  if (std::all_of(rows.begin(), rows.end(), [](const StoredMessage& m) { return m.meeting; }))
    return {};
  const bool own = !c.db.in_transaction();
  if (own) ORLIND_TRY(c.begin_immediate());
  for (const StoredMessage& m : rows) {
    auto stmt = c.db.cached("UPDATE messages SET meeting = ?2 WHERE id = ?1 AND meeting IS NULL");
    if (!stmt) {
      if (own) c.rollback();
      return std::unexpected(stmt.error());
    }
    stmt->bind(1, m.id).bind(2, std::int64_t{m.meeting.has_value()});
    if (auto done = stmt->run(); !done) {
      if (own) c.rollback();
      return done;
    }
  }
  return own ? c.commit() : std::expected<void, StoreError>{};
}

}  // namespace

std::expected<std::vector<StoredMessage>, StoreError> MessageTable::meetings(std::string_view chat,
                                                                             std::uint32_t recent) {
  auto rows = c_.reading([&]() -> std::expected<std::vector<StoredMessage>, StoreError> {
    auto stmt = c_.db.cached(
        "SELECT " + std::string(MESSAGE_COLUMNS) +
        " FROM messages WHERE rowid IN (SELECT rowid FROM messages WHERE tag = ?1 AND sub IS"
        " NULL ORDER BY sent_at DESC, id DESC LIMIT ?2) AND meeting IS NOT 0"
        " ORDER BY sent_at DESC, id DESC");
    ORLIND_TRY(stmt);
    stmt->bind_blob(1, c_.keys.tag(chat)).bind(2, std::int64_t{recent});
    return c_.read_messages(*stmt, /*keep_bodies=*/false);
  });
  ORLIND_TRY(rows);
  ORLIND_TRY(mark_opened(c_, *rows));
  return with_meeting(std::move(*rows));
}

std::expected<std::vector<StoredMessage>, StoreError> MessageTable::named_meetings(
    const std::vector<std::string>& ids) {
  return c_.reading([&]() -> std::expected<std::vector<StoredMessage>, StoreError> {
    std::vector<StoredMessage> out;
    for (const std::string& id : ids) {
      auto stmt = c_.db.cached("SELECT " + std::string(MESSAGE_COLUMNS) +
                               " FROM messages WHERE id = ?1 AND sub IS NULL AND meeting IS NOT 0");
      ORLIND_TRY(stmt);
      stmt->bind(1, id);
      auto rows = c_.read_messages(*stmt, /*keep_bodies=*/false);
      ORLIND_TRY(rows);
      for (auto& m : with_meeting(std::move(*rows))) out.push_back(std::move(m));
    }
    return out;
  });
}

}  // namespace orlind::store
