// MessageTable, the changes of stored messages: edits, deletions, view-once tombstones,
// delivery status and the timers of disappearing and view-once messages.

#include <algorithm>
#include <cmath>
#include <map>

#include "store/row_reads.h"
#include "store/store.h"
#include "store/tables.h"
#include "util/expected.h"

namespace orlind::store {

namespace {

// sending and failed rank lowest; then sent < delivered < read.
int status_rank(MessageStatus status) {
  switch (status) {
    case MessageStatus::sent:
      return 1;
    case MessageStatus::delivered:
      return 2;
    case MessageStatus::read:
      return 3;
    default:
      return 0;
  }
}

bool is_progress(MessageStatus status) {
  return status == MessageStatus::sent || status == MessageStatus::delivered ||
         status == MessageStatus::read;
}

std::expected<void, StoreError> run_for_id(sql::Connection& db, const char* sql,
                                           std::string_view id) {
  auto stmt = db.prepare(sql);
  ORLIND_TRY(stmt);
  stmt->bind(1, id);
  return stmt->run();
}

}  // namespace

template <class Apply>
std::expected<std::optional<StoredMessage>, StoreError> MessageTable::edit_with(
    std::string_view id, std::string_view text, std::int64_t at, Apply apply) {
  auto found = find(id);
  ORLIND_TRY(found);
  if (!*found) return std::optional<StoredMessage>();
  StoredMessage m = std::move(**found);
  // Edits arriving out of order never replace a later one.
  if (m.deleted || (m.edited_at && *m.edited_at >= at)) return std::optional<StoredMessage>();
  if (!apply(m)) return std::optional<StoredMessage>();
  m.text = std::string(text);
  m.edited_at = at;
  ORLIND_TRY(rewrite(m));
  return std::optional<StoredMessage>(std::move(m));
}

std::expected<std::optional<StoredMessage>, StoreError> MessageTable::edit(std::string_view id,
                                                                           std::string_view text,
                                                                           std::int64_t at) {
  return edit_with(id, text, at, [](StoredMessage&) { return true; });
}

std::expected<std::optional<StoredMessage>, StoreError> MessageTable::edit_meeting(
    std::string_view id, std::string_view text, const StoredMeeting& meeting, std::int64_t at) {
  return edit_with(id, text, at, [&](StoredMessage& m) {
    if (!m.meeting) return false;
    m.meeting = meeting;
    return true;
  });
}

std::expected<std::optional<StoredMessage>, StoreError> MessageTable::edit_location(
    std::string_view id, std::string_view text, const StoredLocation& location, std::int64_t at) {
  return edit_with(id, text, at, [&](StoredMessage& m) {
    // As for a received location: a position that is not finite has no
    // stored form and is refused; an accuracy that is not finite reads as 0.
    if (!m.location || !std::isfinite(location.lat) || !std::isfinite(location.lon)) return false;
    m.location = location;
    if (!std::isfinite(m.location->accuracy_m)) m.location->accuracy_m = 0;
    return true;
  });
}

std::expected<std::optional<StoredMessage>, StoreError> MessageTable::edit_checklist(
    std::string_view id, std::string_view text, const StoredChecklist& checklist, std::int64_t at) {
  return edit_with(id, text, at, [&](StoredMessage& m) {
    if (!m.checklist) return false;
    m.checklist = checklist;
    return true;
  });
}

std::expected<std::optional<StoredMessage>, StoreError> MessageTable::edit_poll(
    std::string_view id, std::string_view text, const StoredPoll& poll, std::int64_t at) {
  return edit_with(id, text, at, [&](StoredMessage& m) {
    if (!m.poll) return false;
    m.poll = poll;
    return true;
  });
}

std::expected<std::optional<StoredMessage>, StoreError> MessageTable::remove(std::string_view id) {
  auto found = find(id);
  ORLIND_TRY(found);
  if (!*found) return std::optional<StoredMessage>();
  for (const char* sql :
       {"DELETE FROM messages WHERE id = ?1", "DELETE FROM reactions WHERE message_id = ?1",
        "DELETE FROM transfers WHERE message_id = ?1",
        "DELETE FROM receipts WHERE message_id = ?1"}) {
    ORLIND_TRY(run_for_id(c_.db, sql, id));
  }
  // The removed message may have been counted unread.
  if (!(*found)->outgoing) {
    ORLIND_TRY(ChatTable(c_).recount_unread(c_.keys.tag((*found)->peer)));
  }
  return found;
}

std::expected<std::optional<StoredMessage>, StoreError> MessageTable::mark_deleted(
    std::string_view id) {
  auto found = find(id);
  ORLIND_TRY(found);
  if (!*found || (*found)->deleted) return std::optional<StoredMessage>();
  StoredMessage m = std::move(**found);
  clear_said(m);
  m.reply_to.reset();
  m.attachment.reset();
  m.buttons.clear();
  m.deleted = true;
  ORLIND_TRY(rewrite(m));
  for (const char* sql : {"UPDATE messages SET quote_of = NULL WHERE id = ?1",
                          "DELETE FROM reactions WHERE message_id = ?1",
                          "DELETE FROM transfers WHERE message_id = ?1"}) {
    ORLIND_TRY(run_for_id(c_.db, sql, id));
  }
  return std::optional<StoredMessage>(std::move(m));
}

void strip_view_once(StoredMessage& m) {
  clear_said(m);
  m.buttons.clear();
  m.view_closes_at_ms.reset();
  m.unsupported.reset();
  if (m.attachment) {
    // One empty variant keeps the size and the best quality the message had.
    StoredVariant kept;
    for (std::size_t i = 0; i < m.attachment->variants.size(); ++i) {
      const auto& v = m.attachment->variants[i];
      kept.size = std::max(kept.size, v.size);
      if (i == 0 || v.quality > kept.quality) kept.quality = v.quality;
    }
    m.attachment->variants = {kept};
    m.attachment->file_name.reset();
    m.attachment->thumbnail.reset();
    m.attachment->waveform.reset();
    m.attachment->transcript.reset();
    m.attachment->transcript_cut = false;
    m.attachment->local_path.reset();
    m.attachment->local_quality.reset();
    m.attachment->source_id.reset();
    m.attachment->hd_later = false;
  }
}

std::expected<void, StoreError> MessageTable::stub_view_once(StoredMessage& m, std::int64_t t,
                                                             std::int64_t now_ms) {
  constexpr std::int64_t kStubLifeMs = 604'800'000;  // 7 days
  const std::int64_t gone_at = t + kStubLifeMs;
  if (m.attachment)
    for (const auto& v : m.attachment->variants)
      if (!v.blob_id.empty() && !v.shared_blob)
        if (auto r = BlobDeleteTable(c_).queue(v.blob_id, m.id, 0, gone_at, now_ms); !r) return r;
  strip_view_once(m);
  m.view_once = 1;
  m.expire_at = gone_at;
  return {};
}

std::expected<StoredMessage, StoreError> MessageTable::wipe_to_tombstone(StoredMessage m,
                                                                         std::int64_t now_ms) {
  constexpr std::int64_t kTombstoneLifeMs = 86'400'000;
  strip_view_once(m);
  m.view_once = 3;
  m.expire_at = now_ms + kTombstoneLifeMs;
  ORLIND_TRY(rewrite(m));
  ORLIND_TRY(set_view_once(m.id, m.view_once, m.expire_at));
  ORLIND_TRY(run_for_id(c_.db, "DELETE FROM transfers WHERE message_id = ?1", m.id));
  return m;
}

std::expected<std::optional<StoredMessage>, StoreError> MessageTable::set_status(
    std::string_view id, MessageStatus status) {
  auto found = find(id);
  ORLIND_TRY(found);
  if (!*found) return std::optional<StoredMessage>();
  StoredMessage m = std::move(**found);
  if (!m.outgoing || m.status == status) return std::optional<StoredMessage>();
  if (is_progress(status) && status_rank(status) < status_rank(m.status))
    return std::optional<StoredMessage>();
  auto update = c_.db.prepare("UPDATE messages SET status = ?2 WHERE id = ?1");
  ORLIND_TRY(update);
  update->bind(1, id).bind(2, std::int64_t{status_code(status)});
  ORLIND_TRY(update->run());
  m.status = status;
  return std::optional<StoredMessage>(std::move(m));
}

std::expected<void, StoreError> MessageTable::set_expire_at(std::string_view id, std::int64_t at) {
  auto stmt = c_.db.prepare("UPDATE messages SET expire_at = ?2 WHERE id = ?1");
  ORLIND_TRY(stmt);
  stmt->bind(1, id).bind(2, at);
  return stmt->run();
}

std::expected<void, StoreError> MessageTable::set_view_once(std::string_view id, std::uint8_t code,
                                                            std::optional<std::int64_t> expire_at) {
  auto stmt = c_.db.prepare("UPDATE messages SET view_once = ?2, expire_at = ?3 WHERE id = ?1");
  ORLIND_TRY(stmt);
  stmt->bind(1, id).bind(2, std::int64_t{code}).bind(3, expire_at);
  return stmt->run();
}

std::expected<std::vector<std::string>, StoreError> MessageTable::start_read_timers(
    std::string_view chat, std::int64_t now_ms) {
  auto select = c_.db.cached(
      "SELECT m.id FROM messages m JOIN chats c ON c.tag = m.tag "
      "WHERE m.tag = ?1 AND m.outgoing = 0 AND m.expires_in > 0 AND m.expire_at IS NULL AND "
      "m.view_once = 0 "
      "AND (m.sent_at <= c.read_at OR m.id = c.read_id)");
  ORLIND_TRY(select);
  select->bind_blob(1, c_.keys.tag(chat));
  auto ids = read_ids(*select);
  ORLIND_TRY(ids);
  for (const auto& id : *ids) {
    auto start =
        c_.db.prepare("UPDATE messages SET expire_at = ?2 + expires_in * 1000 WHERE id = ?1");
    ORLIND_TRY(start);
    start->bind(1, id).bind(2, now_ms);
    ORLIND_TRY(start->run());
  }
  return ids;
}

}  // namespace orlind::store
