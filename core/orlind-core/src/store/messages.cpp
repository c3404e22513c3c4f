// MessageTable: message rows, writing, reading and paging; and the core's opening of their bodies.

#include <algorithm>
#include <limits>

#include "labels/labels.h"
#include "store/media_root.h"
#include "store/row_reads.h"
#include "store/store.h"
#include "store/tables.h"
#include "util/expected.h"
#include "util/utf8.h"

namespace orlind::store {

namespace {

std::string body_ad(std::string_view id) {
  return std::string(labels::ad_messages) + std::string(id);
}

std::optional<Tag> sub_tag_of(const Keys& keys, const StoredMessage& m) {
  if (m.thread_root) return keys.sub_tag(m.peer, Sub{Sub::Kind::thread, *m.thread_root});
  if (m.topic_id) return keys.sub_tag(m.peer, Sub{Sub::Kind::topic, *m.topic_id});
  return std::nullopt;
}

template <class T>
T clamp_to(std::int64_t v, std::int64_t lo, std::int64_t hi) {
  return static_cast<T>(std::clamp(v, lo, hi));
}

}  // namespace

bool counts_unread(const StoredMessage& m) {
  if (m.outgoing || m.notice || m.system || m.thread_root) return false;
  return !m.call || (!m.call->outgoing && m.call->outcome == CallOutcome::Missed);
}

StoredQuote StoredQuote::of(const StoredMessage& quoted) {
  return {std::string(util::cut_chars(quoted.text, 100)), quoted.outgoing, quoted.sender};
}

Body Body::of(const StoredMessage& m) {
  return static_cast<const Body&>(m);
}

std::expected<MessageCells, StoreError> message_cells(const sql::Statement& s, int first) {
  MessageCells cells;
  MessageRow& row = cells.row;
  auto id = s.text(first);
  ORLIND_TRY(id);
  auto outgoing = s.boolean(first + 1);
  ORLIND_TRY(outgoing);
  auto sent_at = s.int64(first + 2);
  ORLIND_TRY(sent_at);
  auto status = s.int64(first + 3);
  ORLIND_TRY(status);
  auto body = s.blob_view(first + 4);
  ORLIND_TRY(body);
  auto edited_at = s.opt_int64(first + 5);
  ORLIND_TRY(edited_at);
  auto deleted = s.boolean(first + 6);
  ORLIND_TRY(deleted);
  auto expires_in = s.int64(first + 7);
  ORLIND_TRY(expires_in);
  auto expire_at = s.opt_int64(first + 8);
  ORLIND_TRY(expire_at);
  auto view_once = s.int64(first + 9);
  ORLIND_TRY(view_once);
  row.id = std::move(*id);
  row.outgoing = *outgoing;
  row.sent_at = *sent_at;
  row.status = *status;
  cells.body = *body;
  row.edited_at = *edited_at;
  row.deleted = *deleted;
  row.expires_in = *expires_in;
  row.expire_at = *expire_at;
  row.view_once = *view_once;
  return cells;
}

std::expected<MessageRow, StoreError> message_row(const sql::Statement& s, int first) {
  auto cells = message_cells(s, first);
  ORLIND_TRY(cells);
  cells->row.body.assign(cells->body.begin(), cells->body.end());
  return std::move(cells->row);
}

std::expected<std::string, StoreError> StoreCore::encode_body(const StoredMessage& message) const {
  // A location with NaN or an infinity has no stored form: refused before
  // anything is written, so no body that cannot be read back is ever stored.
  auto json = Body::of(message).to_json();
  if (!json) return std::unexpected(StoreError::corrupt("location"));
  return std::move(*json);
}

std::expected<bool, StoreError> MessageTable::insert(const StoredMessage& m) {
  // A chat row whose peer is not text could never be listed again.
  if (!util::is_valid_utf8(m.peer)) return std::unexpected(StoreError::corrupt("chat"));
  const Tag tag = c_.keys.tag(m.peer);
  auto json = c_.encode_body(m);
  ORLIND_TRY(json);
  const Bytes sealed = c_.keys.seal(body_ad(m.id), *json);
  const auto sub = sub_tag_of(c_.keys, m);

  // Every stored message runs these statements: they come from the cache.
  auto insert = c_.db.cached(
      "INSERT OR IGNORE INTO messages (id, tag, outgoing, sent_at, status, body, edited_at, "
      "deleted, call_outcome, "
      "expires_in, expire_at, view_once, quote_of, notice, sub, meeting) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16)");
  ORLIND_TRY(insert);
  insert->bind(1, m.id)
      .bind_blob(2, tag)
      .bind(3, std::int64_t{m.outgoing})
      .bind(4, m.sent_at)
      .bind(5, status_column(m.status))
      .bind_blob_in_place(6, sealed)  // outlives the statement
      .bind(7, m.edited_at)
      .bind(8, std::int64_t{m.deleted});
  if (m.call) {
    insert->bind(9, static_cast<std::int64_t>(m.call->outcome) + 1);
  } else {
    insert->bind_null(9);
  }
  insert->bind(10, std::int64_t{m.expires_in})
      .bind(11, m.expire_at)
      .bind(12, std::int64_t{m.view_once})
      .bind(13, m.reply_to)
      .bind(14, std::int64_t{m.notice.has_value()});
  if (sub) {
    insert->bind_blob(15, *sub);
  } else {
    insert->bind_null(15);
  }
  insert->bind(16, std::int64_t{m.meeting.has_value()});
  ORLIND_TRY(insert->run());
  if (insert->changes() == 0) return false;

  ORLIND_TRY(ChatTable(c_).ensure(m.peer));
  if (counts_unread(m)) {
    auto bump = c_.db.cached(
        "UPDATE chats SET unread = unread + 1 "
        "WHERE tag = ?1 AND ?2 >= read_at AND (read_id IS NULL OR read_id <> ?3)");
    ORLIND_TRY(bump);
    bump->bind_blob(1, tag).bind(2, m.sent_at).bind(3, m.id);
    ORLIND_TRY(bump->run());
  }
  return true;
}

std::expected<void, StoreError> MessageTable::rewrite(const StoredMessage& m) {
  auto json = c_.encode_body(m);
  ORLIND_TRY(json);
  auto update = c_.db.prepare(
      "UPDATE messages SET body = ?2, edited_at = ?3, deleted = ?4, meeting = ?5 WHERE id = ?1");
  ORLIND_TRY(update);
  update->bind(1, m.id)
      .bind_blob(2, c_.keys.seal(body_ad(m.id), *json))
      .bind(3, m.edited_at)
      .bind(4, std::int64_t{m.deleted})
      .bind(5, std::int64_t{m.meeting.has_value()});
  return update->run();
}

std::expected<std::optional<StoredMessage>, StoreError> MessageTable::find(std::string_view id) {
  auto stmt =
      c_.db.prepare("SELECT " + std::string(MESSAGE_COLUMNS) + " FROM messages WHERE id = ?1");
  ORLIND_TRY(stmt);
  stmt->bind(1, id);
  auto has = stmt->step();
  ORLIND_TRY(has);
  if (!*has) return std::optional<StoredMessage>();
  auto row = message_row(*stmt);
  ORLIND_TRY(row);
  auto message = c_.row_to_message(std::move(*row));
  ORLIND_TRY(message);
  return std::optional<StoredMessage>(std::move(*message));
}

std::expected<Body, StoreError> StoreCore::open_body(std::string_view id,
                                                     std::span<const std::uint8_t> sealed) const {
  auto plain = keys.open(body_ad(id), sealed, "message");
  ORLIND_TRY(plain);
  auto body = Body::from_json(
      std::string_view(reinterpret_cast<const char*>(plain->data()), plain->size()));
  if (!body) return std::unexpected(StoreError::corrupt("message"));
  return std::move(*body);
}

std::string_view StoreCore::body_memo_key(std::string_view id,
                                          std::span<const std::uint8_t> body) const {
  // The same sealed cell under the same id opens to the same body. The id's length goes first,
  // so no id and cell can read as another id and cell.
  const auto n = static_cast<std::uint32_t>(id.size());
  const char length[4] = {static_cast<char>(n >> 24), static_cast<char>(n >> 16),
                          static_cast<char>(n >> 8), static_cast<char>(n)};
  memo_key.assign(length, sizeof length).append(id);
  memo_key.append(reinterpret_cast<const char*>(body.data()), body.size());
  return memo_key;
}

std::expected<StoredMessage, StoreError> StoreCore::row_to_message(MessageRow row,
                                                                   bool keep_body) const {
  constexpr std::size_t opened_bodies_limit = 512;
  // A reader that passes each row once neither looks among the kept bodies (making the key
  // costs as much as a miss) nor keeps its own.
  if (!keep_body) {
    auto body = open_body(row.id, row.body);
    ORLIND_TRY(body);
    return row_to_message(std::move(row), std::move(*body));
  }
  const std::string_view key = body_memo_key(row.id, row.body);
  if (auto seen = opened_bodies.find(key); seen != opened_bodies.end())
    return row_to_message(std::move(row), Body(seen->second));
  auto body = open_body(row.id, row.body);
  ORLIND_TRY(body);
  if (opened_bodies.size() >= opened_bodies_limit) opened_bodies.clear();
  opened_bodies.emplace(key, *body);
  return row_to_message(std::move(row), std::move(*body));
}

StoredMessage StoreCore::row_to_message(MessageRow row, Body opened) const {
  std::optional<Body> body(std::move(opened));
  if (media_root && body->attachment) {
    auto& a = *body->attachment;
    if (a.local_path) a.local_path = media_root::rebase(*a.local_path, *media_root);
    for (auto& v : a.variants) {
      if (v.source_path) v.source_path = media_root::rebase(*v.source_path, *media_root);
    }
  }

  StoredMessage m;
  static_cast<Body&>(m) = std::move(*body);
  m.id = std::move(row.id);
  m.outgoing = row.outgoing;
  m.sent_at = row.sent_at;
  m.status = message_status(row.status);
  m.edited_at = row.edited_at;
  m.deleted = row.deleted;
  m.expires_in =
      clamp_to<std::uint32_t>(row.expires_in, 0, std::numeric_limits<std::uint32_t>::max());
  m.expire_at = row.expire_at;
  m.view_once = clamp_to<std::uint8_t>(row.view_once, 0, 9);
  return m;
}

std::expected<std::vector<StoredMessage>, StoreError> StoreCore::read_messages(sql::Statement& stmt,
                                                                               bool keep_bodies) {
  // Every row is read before any body is opened.
  std::vector<MessageRow> rows;
  for (;;) {
    auto has = stmt.step();
    ORLIND_TRY(has);
    if (!*has) break;
    auto row = message_row(stmt);
    ORLIND_TRY(row);
    rows.push_back(std::move(*row));
  }
  std::vector<StoredMessage> out;
  out.reserve(rows.size());
  for (auto& row : rows) {
    auto message = row_to_message(std::move(row), keep_bodies);
    ORLIND_TRY(message);
    out.push_back(std::move(*message));
  }
  return out;
}

std::expected<std::vector<StoredMessage>, StoreError> MessageTable::page(
    std::string_view chat, const SubFilter& sub, std::optional<std::string_view> before,
    std::uint32_t limit) {
  return read_page(chat, sub, before, limit, true);
}

std::expected<std::vector<StoredMessage>, StoreError> MessageTable::page_once(
    std::string_view chat, const SubFilter& sub, std::optional<std::string_view> before,
    std::uint32_t limit) {
  return read_page(chat, sub, before, limit, false);
}

std::expected<std::vector<StoredMessage>, StoreError> MessageTable::read_page(
    std::string_view chat, const SubFilter& sub, std::optional<std::string_view> before,
    std::uint32_t limit, bool keep_bodies) {
  // The anchor and the page come from one snapshot.
  return c_.reading([&] { return page_where(chat, sub, before, limit, keep_bodies); });
}

std::expected<std::vector<StoredMessage>, StoreError> MessageTable::page_where(
    std::string_view chat, const SubFilter& sub, std::optional<std::string_view> before,
    std::uint32_t limit, bool keep_bodies) {
  const Tag tag = c_.keys.tag(chat);
  std::int64_t cursor_at = std::numeric_limits<std::int64_t>::max();
  std::string cursor_id = "~";
  if (before) {
    // Paging runs these two statements for every screenful: they come from the cache.
    auto anchor = c_.db.cached("SELECT sent_at FROM messages WHERE id = ?1 AND tag = ?2");
    ORLIND_TRY(anchor);
    anchor->bind(1, *before).bind_blob(2, tag);
    auto has = anchor->step();
    ORLIND_TRY(has);
    if (!*has) return std::vector<StoredMessage>();
    auto at = anchor->int64(0);
    ORLIND_TRY(at);
    cursor_at = *at;
    cursor_id = std::string(*before);
  }
  std::string sql =
      "SELECT " + std::string(MESSAGE_COLUMNS) +
      " FROM messages WHERE tag = ?1 AND (sent_at < ?2 OR (sent_at = ?2 AND id < ?3))";
  if (std::holds_alternative<SubFilter::MainOnly>(sub.which)) sql += " AND sub IS NULL";
  if (std::holds_alternative<SubFilter::Sub>(sub.which)) sql += " AND sub = ?5";
  sql += " ORDER BY sent_at DESC, id DESC LIMIT ?4";
  auto stmt = c_.db.cached(sql);
  ORLIND_TRY(stmt);
  stmt->bind_blob(1, tag).bind(2, cursor_at).bind(3, cursor_id).bind(4, std::int64_t{limit});
  if (const auto* s = std::get_if<SubFilter::Sub>(&sub.which)) stmt->bind_blob(5, s->tag);
  return c_.read_messages(*stmt, keep_bodies);
}

std::expected<std::optional<std::int64_t>, StoreError> MessageTable::newest_notice_between(
    std::string_view chat, std::int64_t from, std::int64_t to) {
  auto stmt = c_.db.prepare(
      "SELECT MAX(sent_at) FROM messages WHERE tag = ?1 AND notice = 1 AND sent_at >= ?2 AND "
      "sent_at <= ?3");
  ORLIND_TRY(stmt);
  stmt->bind_blob(1, c_.keys.tag(chat)).bind(2, from).bind(3, to);
  return read_optional_int(*stmt);
}

std::expected<std::uint64_t, StoreError> MessageTable::count() {
  auto stmt = c_.db.cached("SELECT count(*) FROM messages");
  ORLIND_TRY(stmt);
  auto n = read_optional_int(*stmt);
  ORLIND_TRY(n);
  return static_cast<std::uint64_t>(std::max<std::int64_t>(0, n->value_or(0)));
}

std::expected<std::uint64_t, StoreError> MessageTable::exportable_count() {
  // The columns carry what `is_exportable` reads from the body; a status outside the
  // known codes reads as sending.
  auto stmt = c_.db.cached(
      "SELECT count(*) FROM messages WHERE expires_in = 0 AND view_once = 0 AND notice = 0 "
      "AND (outgoing = 0 OR status IN (?1, ?2, ?3))");
  ORLIND_TRY(stmt);
  stmt->bind(1, status_column(MessageStatus::sent))
      .bind(2, status_column(MessageStatus::delivered))
      .bind(3, status_column(MessageStatus::read));
  auto n = read_optional_int(*stmt);
  ORLIND_TRY(n);
  return static_cast<std::uint64_t>(std::max<std::int64_t>(0, n->value_or(0)));
}

std::expected<std::optional<std::int64_t>, StoreError> read_optional_int(sql::Statement& stmt) {
  auto has = stmt.step();
  ORLIND_TRY(has);
  if (!*has) return std::optional<std::int64_t>();
  return stmt.opt_int64(0);
}

std::expected<std::optional<std::int64_t>, StoreError> read_single_int(sql::Statement& stmt) {
  auto has = stmt.step();
  ORLIND_TRY(has);
  if (!*has) return std::optional<std::int64_t>();
  auto v = stmt.opt_int64(0);
  ORLIND_TRY(v);
  std::optional<std::int64_t> out = *v;
  ORLIND_TRY(stmt.run());
  return out;
}

std::expected<std::vector<std::string>, StoreError> MessageTable::replies_to(std::string_view id) {
  auto stmt = c_.db.cached("SELECT id FROM messages WHERE quote_of = ?1");
  ORLIND_TRY(stmt);
  stmt->bind(1, id);
  return read_ids(*stmt);
}

std::expected<std::vector<std::string>, StoreError> read_ids(sql::Statement& stmt) {
  std::vector<std::string> ids;
  for (;;) {
    auto has = stmt.step();
    ORLIND_TRY(has);
    if (!*has) return ids;
    auto id = stmt.text(0);
    ORLIND_TRY(id);
    ids.push_back(std::move(*id));
  }
}

}  // namespace orlind::store
