// Read state, unread counts and chat deletion.

#include <algorithm>
#include <limits>

#include "store/row_reads.h"
#include "store/store.h"

namespace orlind::store {

namespace {

std::expected<void, StoreError> run_for_tag(sql::Connection& db, const char* sql, const Tag& tag,
                                            std::optional<std::int64_t> up_to = std::nullopt) {
  auto stmt = db.prepare(sql);
  if (!stmt) return std::unexpected(stmt.error());
  stmt->bind_blob(1, tag);
  if (up_to) stmt->bind(2, *up_to);
  return stmt->run();
}

}  // namespace

std::expected<std::int64_t, StoreError> Store::count_unread_after_marker(const Tag& tag,
                                                                         std::int64_t cap) {
  // The columns narrow the candidates; the body decides with the same rule
  // insertion counted by (group events, thread replies and outgoing call
  // lines are only visible there). Counting stops at `cap`, the stored count,
  // since a recount only ever lowers it: the work stays bounded by what is
  // unread, not by the chat's length.
  auto stmt = db_.prepare("SELECT " + std::string(MESSAGE_COLUMNS) +
                          " FROM messages WHERE tag = ?1 AND outgoing = 0 AND notice = 0 "
                          "AND (call_outcome IS NULL OR call_outcome = 2) "
                          "AND sent_at >= (SELECT read_at FROM chats WHERE tag = ?1) "
                          "AND id IS NOT (SELECT read_id FROM chats WHERE tag = ?1)");
  if (!stmt) return std::unexpected(stmt.error());
  stmt->bind_blob(1, tag);
  std::int64_t count = 0;
  while (count < cap) {
    auto has = stmt->step();
    if (!has) return std::unexpected(has.error());
    if (!*has) break;
    auto row = message_row(*stmt);
    if (!row) return std::unexpected(row.error());
    auto message = row_to_message(std::move(*row));
    if (!message) return std::unexpected(message.error());
    if (counts_unread(*message)) ++count;
  }
  return count;
}

std::expected<std::optional<std::pair<std::string, std::int64_t>>, StoreError> Store::mark_read(
    std::string_view peer) {
  using Marker = std::optional<std::pair<std::string, std::int64_t>>;
  const Tag tag = keys_.tag(peer);
  auto newest = db_.prepare(
      "SELECT id, sent_at FROM messages WHERE tag = ?1 AND outgoing = 0 "
      "ORDER BY sent_at DESC, id DESC LIMIT 1");
  if (!newest) return std::unexpected(newest.error());
  newest->bind_blob(1, tag);
  auto has = newest->step();
  if (!has) return std::unexpected(has.error());
  if (!*has) {
    if (auto done =
            run_for_tag(db_, "UPDATE chats SET unread = 0 WHERE tag = ?1 AND unread > 0", tag);
        !done)
      return std::unexpected(done.error());
    return Marker();
  }
  auto id = newest->text(0);
  if (!id) return std::unexpected(id.error());
  auto sent_at = newest->int64(1);
  if (!sent_at) return std::unexpected(sent_at.error());

  auto update = db_.prepare(
      "UPDATE chats SET unread = 0, read_at = MAX(read_at, ?2), read_id = ?3 "
      "WHERE tag = ?1 AND unread > 0");
  if (!update) return std::unexpected(update.error());
  update->bind_blob(1, tag).bind(2, *sent_at).bind(3, *id);
  if (auto done = update->run(); !done) return std::unexpected(done.error());
  if (update->changes() == 0) return Marker();
  return Marker(std::pair(std::move(*id), *sent_at));
}

std::expected<std::vector<std::string>, StoreError> Store::unread_incoming_ids(
    std::string_view peer, std::uint32_t limit) {
  auto stmt = db_.cached(
      "SELECT m.id FROM messages m JOIN chats c ON c.tag = m.tag "
      "WHERE m.tag = ?1 AND m.outgoing = 0 AND m.deleted = 0 AND m.sent_at >= c.read_at "
      "AND m.call_outcome IS NULL AND m.notice = 0 AND m.id IS NOT c.read_id "
      "ORDER BY m.sent_at DESC, m.id DESC LIMIT ?2");
  if (!stmt) return std::unexpected(stmt.error());
  stmt->bind_blob(1, keys_.tag(peer)).bind(2, std::int64_t{limit});
  return read_ids(*stmt);
}

std::expected<std::optional<ReadState>, StoreError> Store::chat_read_state(std::string_view peer) {
  auto stmt = db_.prepare("SELECT unread, read_at, read_id FROM chats WHERE tag = ?1");
  if (!stmt) return std::unexpected(stmt.error());
  stmt->bind_blob(1, keys_.tag(peer));
  auto has = stmt->step();
  if (!has) return std::unexpected(has.error());
  if (!*has) return std::optional<ReadState>();
  auto unread = stmt->int64(0);
  if (!unread) return std::unexpected(unread.error());
  auto read_at = stmt->int64(1);
  if (!read_at) return std::unexpected(read_at.error());
  auto read_id = stmt->opt_text(2);
  if (!read_id) return std::unexpected(read_id.error());
  ReadState state;
  state.unread = static_cast<std::uint32_t>(
      std::clamp<std::int64_t>(*unread, 0, std::numeric_limits<std::uint32_t>::max()));
  state.read_at = *read_at;
  state.read_id = std::move(*read_id);
  return std::optional<ReadState>(std::move(state));
}

std::expected<bool, StoreError> Store::apply_read_marker(std::string_view peer,
                                                         const ReadMarker& marker) {
  const Tag tag = keys_.tag(peer);
  std::int64_t marker_at = marker.up_to_ms;
  {
    auto known =
        db_.prepare("SELECT sent_at FROM messages WHERE id = ?1 AND tag = ?2 AND outgoing = 0");
    if (!known) return std::unexpected(known.error());
    known->bind(1, marker.message_id).bind_blob(2, tag);
    auto has = known->step();
    if (!has) return std::unexpected(has.error());
    if (*has) {
      auto at = known->int64(0);
      if (!at) return std::unexpected(at.error());
      marker_at = *at;
    }
  }
  if (auto made = ensure_chat(peer); !made) return std::unexpected(made.error());

  std::int64_t old_unread = 0, read_at = 0;
  {
    auto state = db_.prepare("SELECT unread, read_at FROM chats WHERE tag = ?1");
    if (!state) return std::unexpected(state.error());
    state->bind_blob(1, tag);
    auto has = state->step();
    if (!has) return std::unexpected(has.error());
    if (!*has) return std::unexpected(StoreError::database("Query returned no rows"));
    auto unread = state->int64(0);
    if (!unread) return std::unexpected(unread.error());
    auto at = state->int64(1);
    if (!at) return std::unexpected(at.error());
    old_unread = *unread;
    read_at = *at;
  }
  if (marker_at >= read_at) {
    auto move = db_.prepare("UPDATE chats SET read_at = ?2, read_id = ?3 WHERE tag = ?1");
    if (!move) return std::unexpected(move.error());
    move->bind_blob(1, tag).bind(2, marker_at).bind(3, marker.message_id);
    if (auto done = move->run(); !done) return std::unexpected(done.error());
  }
  auto count = count_unread_after_marker(tag, old_unread);
  if (!count) return std::unexpected(count.error());
  const std::int64_t new_unread = std::min(old_unread, *count);
  auto write = db_.prepare("UPDATE chats SET unread = ?2 WHERE tag = ?1");
  if (!write) return std::unexpected(write.error());
  write->bind_blob(1, tag).bind(2, new_unread);
  if (auto done = write->run(); !done) return std::unexpected(done.error());
  return old_unread > 0 && new_unread == 0;
}

std::expected<void, StoreError> Store::recount_unread(const Tag& tag) {
  auto current = db_.prepare("SELECT unread FROM chats WHERE tag = ?1");
  if (!current) return std::unexpected(current.error());
  current->bind_blob(1, tag);
  auto has = current->step();
  if (!has) return std::unexpected(has.error());
  if (!*has) return {};
  auto unread = current->int64(0);
  if (!unread) return std::unexpected(unread.error());
  auto count = count_unread_after_marker(tag, *unread);
  if (!count) return std::unexpected(count.error());
  auto write = db_.prepare("UPDATE chats SET unread = MIN(unread, ?2) WHERE tag = ?1");
  if (!write) return std::unexpected(write.error());
  write->bind_blob(1, tag).bind(2, *count);
  return write->run();
}

std::expected<bool, StoreError> Store::delete_chat(std::string_view peer, std::int64_t up_to) {
  const Tag tag = keys_.tag(peer);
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
    if (auto done = run_for_tag(db_, sql, tag, up_to); !done) return std::unexpected(done.error());
  }
  auto remove = db_.prepare("DELETE FROM messages WHERE tag = ?1 AND sent_at <= ?2");
  if (!remove) return std::unexpected(remove.error());
  remove->bind_blob(1, tag).bind(2, up_to);
  if (auto done = remove->run(); !done) return std::unexpected(done.error());
  const int deleted = remove->changes();

  auto remains = db_.prepare("SELECT EXISTS(SELECT 1 FROM messages WHERE tag = ?1)");
  if (!remains) return std::unexpected(remains.error());
  remains->bind_blob(1, tag);
  auto has = remains->step();
  if (!has) return std::unexpected(has.error());
  auto any = remains->boolean(0);
  if (!any) return std::unexpected(any.error());
  if (*any) {
    if (auto done = recount_unread(tag); !done) return std::unexpected(done.error());
    return deleted > 0;
  }
  auto drop = db_.prepare("DELETE FROM chats WHERE tag = ?1");
  if (!drop) return std::unexpected(drop.error());
  drop->bind_blob(1, tag);
  if (auto done = drop->run(); !done) return std::unexpected(done.error());
  return deleted > 0 || drop->changes() > 0;
}

}  // namespace orlind::store
