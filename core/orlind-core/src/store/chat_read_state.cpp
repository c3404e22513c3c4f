// ChatTable, read state: the read marker, unread counts and chat deletion.

#include <algorithm>
#include <limits>

#include "store/row_reads.h"
#include "store/store.h"
#include "store/tables.h"
#include "util/expected.h"

namespace orlind::store {

namespace {

std::expected<void, StoreError> run_for_tag(sql::Connection& db, const char* sql, const Tag& tag,
                                            std::optional<std::int64_t> up_to = std::nullopt) {
  auto stmt = db.prepare(sql);
  ORLIND_TRY(stmt);
  stmt->bind_blob(1, tag);
  if (up_to) stmt->bind(2, *up_to);
  return stmt->run();
}

}  // namespace

std::expected<std::int64_t, StoreError> ChatTable::count_unread_after_marker(const Tag& tag,
                                                                             std::int64_t cap) {
  // The columns narrow the candidates; the body decides with the same rule
  // insertion counted by (group events, thread replies and outgoing call
  // lines are only visible there). Counting stops at `cap`, the stored count,
  // since a recount only ever lowers it: the work stays bounded by what is
  // unread, not by the chat's length.
  auto stmt = c_.db.prepare("SELECT " + std::string(MESSAGE_COLUMNS) +
                            " FROM messages WHERE tag = ?1 AND outgoing = 0 AND notice = 0 "
                            "AND (call_outcome IS NULL OR call_outcome = 2) "
                            "AND sent_at >= (SELECT read_at FROM chats WHERE tag = ?1) "
                            "AND id IS NOT (SELECT read_id FROM chats WHERE tag = ?1)");
  ORLIND_TRY(stmt);
  stmt->bind_blob(1, tag);
  std::int64_t count = 0;
  while (count < cap) {
    auto has = stmt->step();
    ORLIND_TRY(has);
    if (!*has) break;
    auto row = message_row(*stmt);
    ORLIND_TRY(row);
    auto message = c_.row_to_message(std::move(*row));
    ORLIND_TRY(message);
    if (counts_unread(*message)) ++count;
  }
  return count;
}

std::expected<std::optional<std::pair<std::string, std::int64_t>>, StoreError> ChatTable::mark_read(
    std::string_view peer) {
  using Marker = std::optional<std::pair<std::string, std::int64_t>>;
  const Tag tag = c_.keys.tag(peer);
  auto newest = c_.db.prepare(
      "SELECT id, sent_at FROM messages WHERE tag = ?1 AND outgoing = 0 "
      "ORDER BY sent_at DESC, id DESC LIMIT 1");
  ORLIND_TRY(newest);
  newest->bind_blob(1, tag);
  auto has = newest->step();
  ORLIND_TRY(has);
  if (!*has) {
    ORLIND_TRY(
        run_for_tag(c_.db, "UPDATE chats SET unread = 0 WHERE tag = ?1 AND unread > 0", tag));
    return Marker();
  }
  auto id = newest->text(0);
  ORLIND_TRY(id);
  auto sent_at = newest->int64(1);
  ORLIND_TRY(sent_at);

  auto update = c_.db.prepare(
      "UPDATE chats SET unread = 0, read_at = MAX(read_at, ?2), read_id = ?3 "
      "WHERE tag = ?1 AND unread > 0");
  ORLIND_TRY(update);
  update->bind_blob(1, tag).bind(2, *sent_at).bind(3, *id);
  ORLIND_TRY(update->run());
  if (update->changes() == 0) return Marker();
  return Marker(std::pair(std::move(*id), *sent_at));
}

std::expected<std::vector<std::string>, StoreError> ChatTable::unread_incoming_ids(
    std::string_view peer, std::uint32_t limit) {
  auto stmt = c_.db.cached(
      "SELECT m.id FROM messages m JOIN chats c ON c.tag = m.tag "
      "WHERE m.tag = ?1 AND m.outgoing = 0 AND m.deleted = 0 AND m.sent_at >= c.read_at "
      "AND m.call_outcome IS NULL AND m.notice = 0 AND m.id IS NOT c.read_id "
      "ORDER BY m.sent_at DESC, m.id DESC LIMIT ?2");
  ORLIND_TRY(stmt);
  stmt->bind_blob(1, c_.keys.tag(peer)).bind(2, std::int64_t{limit});
  return read_ids(*stmt);
}

std::expected<std::optional<ReadState>, StoreError> ChatTable::read_state(std::string_view peer) {
  auto stmt = c_.db.prepare("SELECT unread, read_at, read_id FROM chats WHERE tag = ?1");
  ORLIND_TRY(stmt);
  stmt->bind_blob(1, c_.keys.tag(peer));
  auto has = stmt->step();
  ORLIND_TRY(has);
  if (!*has) return std::optional<ReadState>();
  auto unread = stmt->int64(0);
  ORLIND_TRY(unread);
  auto read_at = stmt->int64(1);
  ORLIND_TRY(read_at);
  auto read_id = stmt->opt_text(2);
  ORLIND_TRY(read_id);
  ReadState state;
  state.unread = static_cast<std::uint32_t>(
      std::clamp<std::int64_t>(*unread, 0, std::numeric_limits<std::uint32_t>::max()));
  state.read_at = *read_at;
  state.read_id = std::move(*read_id);
  return std::optional<ReadState>(std::move(state));
}

std::expected<bool, StoreError> ChatTable::apply_read_marker(std::string_view peer,
                                                             const ReadMarker& marker) {
  const Tag tag = c_.keys.tag(peer);
  std::int64_t marker_at = marker.up_to_ms;
  {
    auto known =
        c_.db.prepare("SELECT sent_at FROM messages WHERE id = ?1 AND tag = ?2 AND outgoing = 0");
    ORLIND_TRY(known);
    known->bind(1, marker.message_id).bind_blob(2, tag);
    auto has = known->step();
    ORLIND_TRY(has);
    if (*has) {
      auto at = known->int64(0);
      ORLIND_TRY(at);
      marker_at = *at;
    }
  }
  ORLIND_TRY(ensure(peer));

  std::int64_t old_unread = 0, read_at = 0;
  {
    auto state = c_.db.prepare("SELECT unread, read_at FROM chats WHERE tag = ?1");
    ORLIND_TRY(state);
    state->bind_blob(1, tag);
    auto has = state->step();
    ORLIND_TRY(has);
    if (!*has) return std::unexpected(StoreError::database("Query returned no rows"));
    auto unread = state->int64(0);
    ORLIND_TRY(unread);
    auto at = state->int64(1);
    ORLIND_TRY(at);
    old_unread = *unread;
    read_at = *at;
  }
  if (marker_at >= read_at) {
    auto move = c_.db.prepare("UPDATE chats SET read_at = ?2, read_id = ?3 WHERE tag = ?1");
    ORLIND_TRY(move);
    move->bind_blob(1, tag).bind(2, marker_at).bind(3, marker.message_id);
    ORLIND_TRY(move->run());
  }
  auto count = count_unread_after_marker(tag, old_unread);
  ORLIND_TRY(count);
  const std::int64_t new_unread = std::min(old_unread, *count);
  auto write = c_.db.prepare("UPDATE chats SET unread = ?2 WHERE tag = ?1");
  ORLIND_TRY(write);
  write->bind_blob(1, tag).bind(2, new_unread);
  ORLIND_TRY(write->run());
  return old_unread > 0 && new_unread == 0;
}

std::expected<void, StoreError> ChatTable::recount_unread(const Tag& tag) {
  auto current = c_.db.prepare("SELECT unread FROM chats WHERE tag = ?1");
  ORLIND_TRY(current);
  current->bind_blob(1, tag);
  auto has = current->step();
  ORLIND_TRY(has);
  if (!*has) return {};
  auto unread = current->int64(0);
  ORLIND_TRY(unread);
  auto count = count_unread_after_marker(tag, *unread);
  ORLIND_TRY(count);
  auto write = c_.db.prepare("UPDATE chats SET unread = MIN(unread, ?2) WHERE tag = ?1");
  ORLIND_TRY(write);
  write->bind_blob(1, tag).bind(2, *count);
  return write->run();
}

std::expected<bool, StoreError> ChatTable::remove(std::string_view peer, std::int64_t up_to) {
  const Tag tag = c_.keys.tag(peer);
  for (const char* sql :
       {"DELETE FROM reactions WHERE message_id IN "
        "(SELECT id FROM messages WHERE tag = ?1 AND sent_at <= ?2)",
        "DELETE FROM transfers WHERE message_id IN "
        "(SELECT id FROM messages WHERE tag = ?1 AND sent_at <= ?2)",
        "DELETE FROM receipts WHERE message_id IN "
        "(SELECT id FROM messages WHERE tag = ?1 AND sent_at <= ?2)",
        // Prepared rows are on their way already and are still sent.
        "DELETE FROM outbox WHERE prepared IS NULL AND message_id IN "
        "(SELECT id FROM messages WHERE tag = ?1 AND sent_at <= ?2 AND outgoing = 1)"}) {
    ORLIND_TRY(run_for_tag(c_.db, sql, tag, up_to));
  }
  auto remove = c_.db.prepare("DELETE FROM messages WHERE tag = ?1 AND sent_at <= ?2");
  ORLIND_TRY(remove);
  remove->bind_blob(1, tag).bind(2, up_to);
  ORLIND_TRY(remove->run());
  const int deleted = remove->changes();

  auto remains = c_.db.prepare("SELECT EXISTS(SELECT 1 FROM messages WHERE tag = ?1)");
  ORLIND_TRY(remains);
  remains->bind_blob(1, tag);
  auto has = remains->step();
  ORLIND_TRY(has);
  auto any = remains->boolean(0);
  ORLIND_TRY(any);
  if (*any) {
    ORLIND_TRY(recount_unread(tag));
    return deleted > 0;
  }
  auto drop = c_.db.prepare("DELETE FROM chats WHERE tag = ?1");
  ORLIND_TRY(drop);
  drop->bind_blob(1, tag);
  ORLIND_TRY(drop->run());
  return deleted > 0 || drop->changes() > 0;
}

}  // namespace orlind::store
