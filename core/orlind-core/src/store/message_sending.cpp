// MessageTable, the reads of own messages around sending: what is still on its way, what is
// overdue and what a resend may carry again.

#include <algorithm>
#include <cstdint>
#include <limits>
#include <set>
#include <string_view>

#include "labels/labels.h"
#include "store/cells.h"
#include "store/row_reads.h"
#include "store/store.h"
#include "store/tables.h"
#include "util/expected.h"
#include "util/uuid.h"

namespace orlind::store {

namespace {

constexpr std::size_t open_receipts_limit = 48;

}  // namespace

std::expected<std::vector<StoredMessage>, StoreError> MessageTable::outgoing_since(
    std::int64_t since, std::uint32_t limit) {
  auto stmt = c_.db.prepare("SELECT " + std::string(MESSAGE_COLUMNS) +
                            " FROM messages WHERE outgoing = 1 AND deleted = 0 AND sent_at >= ?1\n"
                            "         ORDER BY sent_at DESC LIMIT ?2");
  ORLIND_TRY(stmt);
  stmt->bind(1, since).bind(2, std::int64_t{limit});
  return c_.read_messages(*stmt);
}

std::expected<std::optional<std::int64_t>, StoreError> MessageTable::oldest_sending_at(
    std::string_view chat) {
  auto stmt = c_.db.prepare(
      "SELECT MIN(sent_at) FROM messages WHERE tag = ?1 AND outgoing = 1 AND deleted = 0 AND "
      "status = ?2");
  ORLIND_TRY(stmt);
  stmt->bind_blob(1, c_.keys.tag(chat)).bind(2, status_column(MessageStatus::sending));
  return read_optional_int(*stmt);
}

std::expected<std::vector<std::string>, StoreError> MessageTable::overdue_sending(
    std::int64_t before_ms) {
  auto stmt = c_.db.prepare(
      "SELECT DISTINCT o.message_id FROM outbox o JOIN messages m ON m.id = o.message_id "
      "WHERE m.outgoing = 1 AND m.deleted = 0 AND m.status = ?1 AND "
      "COALESCE(o.since, m.sent_at) < ?2");
  ORLIND_TRY(stmt);
  stmt->bind(1, status_column(MessageStatus::sending)).bind(2, before_ms);
  return read_ids(*stmt);
}

std::expected<std::vector<StoredMessage>, StoreError> MessageTable::resendable(
    std::string_view chat, std::int64_t since, std::uint32_t limit) {
  auto stmt = c_.db.prepare(
      "SELECT " + std::string(MESSAGE_COLUMNS) +
      " FROM messages WHERE tag = ?1 AND outgoing = 1 AND deleted = 0 AND status = ?2 AND "
      "sent_at >= ?3 AND expires_in = 0 AND view_once = 0 AND notice = 0 AND call_outcome IS "
      "NULL ORDER BY sent_at DESC, id DESC LIMIT ?4");
  ORLIND_TRY(stmt);
  stmt->bind_blob(1, c_.keys.tag(chat))
      .bind(2, status_column(MessageStatus::sent))
      .bind(3, since)
      .bind(4, std::int64_t{limit});
  return c_.read_messages(*stmt);
}

std::expected<std::optional<std::int64_t>, StoreError> MessageTable::newest_settled_at(
    std::string_view chat) {
  auto stmt = c_.db.prepare(
      "SELECT MAX(sent_at) FROM messages WHERE tag = ?1 AND NOT (outgoing = 1 AND status = ?2)");
  ORLIND_TRY(stmt);
  stmt->bind_blob(1, c_.keys.tag(chat)).bind(2, status_column(MessageStatus::sending));
  return read_optional_int(*stmt);
}

}  // namespace orlind::store
