// Message changes: edits, deletions, view-once tombstones, delivery status and receipts.

#include <algorithm>
#include <cmath>
#include <map>

#include "store/store.h"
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
std::expected<std::optional<StoredMessage>, StoreError> Store::edit_with(std::string_view id,
                                                                         std::string_view text,
                                                                         std::int64_t at,
                                                                         Apply apply) {
  auto found = message(id);
  ORLIND_TRY(found);
  if (!*found) return std::optional<StoredMessage>();
  StoredMessage m = std::move(**found);
  // Edits arriving out of order never replace a later one.
  if (m.deleted || (m.edited_at && *m.edited_at >= at)) return std::optional<StoredMessage>();
  if (!apply(m)) return std::optional<StoredMessage>();
  m.text = std::string(text);
  m.edited_at = at;
  ORLIND_TRY(rewrite_message(m));
  return std::optional<StoredMessage>(std::move(m));
}

std::expected<std::optional<StoredMessage>, StoreError> Store::edit_message(std::string_view id,
                                                                            std::string_view text,
                                                                            std::int64_t at) {
  return edit_with(id, text, at, [](StoredMessage&) { return true; });
}

std::expected<std::optional<StoredMessage>, StoreError> Store::edit_meeting(
    std::string_view id, std::string_view text, const StoredMeeting& meeting, std::int64_t at) {
  return edit_with(id, text, at, [&](StoredMessage& m) {
    if (!m.meeting) return false;
    m.meeting = meeting;
    return true;
  });
}

std::expected<std::optional<StoredMessage>, StoreError> Store::edit_location(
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

std::expected<std::optional<StoredMessage>, StoreError> Store::edit_checklist(
    std::string_view id, std::string_view text, const StoredChecklist& checklist, std::int64_t at) {
  return edit_with(id, text, at, [&](StoredMessage& m) {
    if (!m.checklist) return false;
    m.checklist = checklist;
    return true;
  });
}

std::expected<std::optional<StoredMessage>, StoreError> Store::edit_poll(std::string_view id,
                                                                         std::string_view text,
                                                                         const StoredPoll& poll,
                                                                         std::int64_t at) {
  return edit_with(id, text, at, [&](StoredMessage& m) {
    if (!m.poll) return false;
    m.poll = poll;
    return true;
  });
}

std::expected<std::optional<StoredMessage>, StoreError> Store::delete_message(std::string_view id) {
  auto found = message(id);
  ORLIND_TRY(found);
  if (!*found) return std::optional<StoredMessage>();
  for (const char* sql :
       {"DELETE FROM messages WHERE id = ?1", "DELETE FROM reactions WHERE message_id = ?1",
        "DELETE FROM transfers WHERE message_id = ?1",
        "DELETE FROM receipts WHERE message_id = ?1"}) {
    ORLIND_TRY(run_for_id(db_, sql, id));
  }
  // The removed message may have been counted unread.
  if (!(*found)->outgoing) {
    ORLIND_TRY(recount_unread(keys_.tag((*found)->peer)));
  }
  return found;
}

std::expected<std::optional<StoredMessage>, StoreError> Store::mark_deleted(std::string_view id) {
  auto found = message(id);
  ORLIND_TRY(found);
  if (!*found || (*found)->deleted) return std::optional<StoredMessage>();
  StoredMessage m = std::move(**found);
  clear_said(m);
  m.reply_to.reset();
  m.attachment.reset();
  m.buttons.clear();
  m.deleted = true;
  ORLIND_TRY(rewrite_message(m));
  for (const char* sql : {"UPDATE messages SET quote_of = NULL WHERE id = ?1",
                          "DELETE FROM reactions WHERE message_id = ?1",
                          "DELETE FROM transfers WHERE message_id = ?1"}) {
    ORLIND_TRY(run_for_id(db_, sql, id));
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

std::expected<void, StoreError> Store::stub_view_once(StoredMessage& m, std::int64_t t,
                                                      std::int64_t now_ms) {
  constexpr std::int64_t kStubLifeMs = 604'800'000;  // 7 days
  const std::int64_t gone_at = t + kStubLifeMs;
  if (m.attachment)
    for (const auto& v : m.attachment->variants)
      if (!v.blob_id.empty() && !v.shared_blob)
        if (auto r = queue_blob_delete(v.blob_id, m.id, 0, gone_at, now_ms); !r) return r;
  strip_view_once(m);
  m.view_once = 1;
  m.expire_at = gone_at;
  return {};
}

std::expected<StoredMessage, StoreError> Store::wipe_to_tombstone(StoredMessage m,
                                                                  std::int64_t now_ms) {
  constexpr std::int64_t kTombstoneLifeMs = 86'400'000;
  strip_view_once(m);
  m.view_once = 3;
  m.expire_at = now_ms + kTombstoneLifeMs;
  ORLIND_TRY(rewrite_message(m));
  ORLIND_TRY(set_view_once(m.id, m.view_once, m.expire_at));
  ORLIND_TRY(run_for_id(db_, "DELETE FROM transfers WHERE message_id = ?1", m.id));
  return m;
}

std::expected<std::optional<StoredMessage>, StoreError> Store::set_status(std::string_view id,
                                                                          MessageStatus status) {
  auto found = message(id);
  ORLIND_TRY(found);
  if (!*found) return std::optional<StoredMessage>();
  StoredMessage m = std::move(**found);
  if (!m.outgoing || m.status == status) return std::optional<StoredMessage>();
  if (is_progress(status) && status_rank(status) < status_rank(m.status))
    return std::optional<StoredMessage>();
  auto update = db_.prepare("UPDATE messages SET status = ?2 WHERE id = ?1");
  ORLIND_TRY(update);
  update->bind(1, id).bind(2, std::int64_t{status_code(status)});
  ORLIND_TRY(update->run());
  m.status = status;
  return std::optional<StoredMessage>(std::move(m));
}

std::expected<void, StoreError> Store::expect_receipt(std::string_view message_id,
                                                      std::string_view user_id,
                                                      std::uint32_t device) {
  auto stmt = db_.cached(
      "INSERT INTO receipts (message_id, who, device, kind, expected) VALUES (?1, ?2, ?3, 0, 1) "
      "ON CONFLICT (message_id, who, device) DO UPDATE SET expected = 1");
  ORLIND_TRY(stmt);
  stmt->bind(1, message_id).bind_blob(2, keys_.tag(user_id)).bind(3, std::int64_t{device});
  return stmt->run();
}

std::expected<bool, StoreError> Store::record_receipt(std::string_view message_id,
                                                      std::string_view user_id,
                                                      std::uint32_t device, std::uint8_t kind) {
  auto stmt = db_.prepare(
      "INSERT INTO receipts (message_id, who, device, kind) VALUES (?1, ?2, ?3, ?4) "
      "ON CONFLICT (message_id, who, device) DO UPDATE SET kind = excluded.kind "
      "WHERE kind < excluded.kind");
  ORLIND_TRY(stmt);
  stmt->bind(1, message_id)
      .bind_blob(2, keys_.tag(user_id))
      .bind(3, std::int64_t{device})
      .bind(4, std::int64_t{kind});
  ORLIND_TRY(stmt->run());
  return stmt->changes() > 0;
}

std::expected<std::optional<MessageStatus>, StoreError> Store::group_receipt_status(
    std::string_view message_id, std::span<const std::string> members) {
  struct Receipt {
    Bytes who;
    std::int64_t kind = 0;
    bool expected = false;
  };
  auto stmt = db_.cached("SELECT who, kind, expected FROM receipts WHERE message_id = ?1");
  ORLIND_TRY(stmt);
  stmt->bind(1, message_id);
  std::vector<Receipt> rows;
  for (;;) {
    auto has = stmt->step();
    ORLIND_TRY(has);
    if (!*has) break;
    auto who = stmt->blob(0);
    ORLIND_TRY(who);
    auto kind = stmt->int64(1);
    ORLIND_TRY(kind);
    auto expected = stmt->boolean(2);
    ORLIND_TRY(expected);
    rows.push_back({std::move(*who), *kind, *expected});
  }

  // Per target: the highest kind of any of its devices, and whether all its
  // expected devices have delivered.
  struct Target {
    std::int64_t best = 0;
    bool all_delivered = true;
  };
  std::map<Bytes, Target> targets;
  const bool any_expected =
      std::any_of(rows.begin(), rows.end(), [](const Receipt& r) { return r.expected; });
  if (any_expected) {
    for (const auto& r : rows) {
      if (!r.expected) continue;
      auto& t = targets[r.who];
      t.best = std::max(t.best, r.kind);
      if (r.kind <= 0) t.all_delivered = false;
    }
    for (const auto& r : rows) {
      // A device that was not expected still shows the user has read it.
      if (auto it = targets.find(r.who); it != targets.end())
        it->second.best = std::max(it->second.best, r.kind);
    }
  } else {
    for (const auto& member : members) {
      const Tag tag = keys_.tag(member);
      targets.emplace(Bytes(tag.begin(), tag.end()), Target{});
    }
    for (const auto& r : rows) {
      if (auto it = targets.find(r.who); it != targets.end())
        it->second.best = std::max(it->second.best, r.kind);
    }
    for (auto& [who, t] : targets) t.all_delivered = t.best > 0;
  }
  if (targets.empty()) return std::optional<MessageStatus>();
  for (const auto& [who, t] : targets) {
    if (!t.all_delivered) return std::optional<MessageStatus>();
  }
  const bool all_read =
      std::all_of(targets.begin(), targets.end(), [](const auto& e) { return e.second.best > 1; });
  return std::optional<MessageStatus>(all_read ? MessageStatus::read : MessageStatus::delivered);
}

}  // namespace orlind::store
