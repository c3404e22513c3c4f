// Repairs of one-to-one delivery: resending what a peer's devices never confirmed, forcing a
// device sync for devices that stay silent, and failing sends that waited a day.
#include <algorithm>

#include "messenger/outbound/outbox.h"
#include "messenger/outbound/outgoing_content.h"
#include "store/row_reads.h"

namespace orlind::messenger::outbound {

namespace {

constexpr std::int64_t kResendLookbackMs = 2'592'000'000;  // 30 days
constexpr std::uint32_t kResendLimit = 50;
constexpr std::uint32_t kStuckAfterMessages = 2;
constexpr std::int64_t kStuckSilenceMs = 600'000;
constexpr std::int64_t kRekeySpacingMs = 3'600'000;

bool is_stuck(const devices::DeviceRecord& d, std::int64_t t) {
  return !d.sessions.empty() && !d.rekey && d.unanswered >= kStuckAfterMessages &&
         t - d.unanswered_since_ms >= kStuckSilenceMs &&
         (d.rekeyed_at_ms == 0 || t - d.rekeyed_at_ms >= kRekeySpacingMs);
}

}  // namespace

std::expected<std::size_t, EngineError> Outbox::queue_resend(const std::string& peer,
                                                             std::int64_t floor_ms) {
  const std::int64_t now = shared_.now_ms();
  std::size_t queued = 0;
  auto db = shared_.db();
  auto done = db->atomically([&](store::Store& st) -> std::expected<void, store::StoreError> {
    std::optional<v1::ProfileUpdate> stub;
    if (hooks_.sender_stub) {
      auto s = hooks_.sender_stub(st);
      if (!s) return std::unexpected(s.error());
      stub = std::move(*s);
    }
    const std::int64_t since = std::max(now - kResendLookbackMs, floor_ms);
    auto stmt = st.connection().prepare(
        "SELECT " + std::string(store::MESSAGE_COLUMNS) +
        " FROM messages WHERE tag = ?1 AND outgoing = 1 AND deleted = 0 AND status = ?2 AND "
        "sent_at >= ?3 AND expires_in = 0 AND view_once = 0 AND notice = 0 AND call_outcome IS "
        "NULL ORDER BY sent_at DESC, id DESC LIMIT ?4");
    if (!stmt) return std::unexpected(stmt.error());
    stmt->bind_blob(1, st.keys().tag(peer))
        .bind(2, std::int64_t{static_cast<std::uint8_t>(store::MessageStatus::sent)})
        .bind(3, since)
        .bind(4, std::int64_t{kResendLimit});
    auto rows = st.read_messages(*stmt);
    if (!rows) return std::unexpected(rows.error());
    std::vector<store::StoredMessage> picked;
    for (auto& m : *rows)
      if (!m.system && !m.call && m.peer == peer) picked.push_back(std::move(m));
    std::reverse(picked.begin(), picked.end());
    for (const auto& m : picked) {
      if (m.attachment && !m.attachment->posted) continue;
      if (!m.buttons.empty()) continue;
      OutboxItem item = message_outbox_item(m, me_.user_id, stub);
      item.sync_own_devices = false;
      item.urgent = false;
      if (auto r = st.insert_outbox(std::nullopt, item, false); !r) return r;
      ++queued;
    }
    return devices_.save_user(st, peer);
  });
  if (!done) return std::unexpected(EngineError(done.error()));
  return queued;
}

std::expected<void, EngineError> Outbox::resend_undelivered(const std::string& peer,
                                                            std::int64_t floor_ms) {
  auto record = devices_.user(peer);
  if (!record) return std::unexpected(record.error());
  if (*record == nullptr) return {};
  devices::UserRecord& r = **record;
  if (r.replaced == 0 || r.resent >= r.replaced) return {};
  r.resent = r.replaced;
  auto queued = queue_resend(peer, floor_ms);
  if (!queued) return std::unexpected(queued.error());
  return {};
}

std::expected<void, EngineError> Outbox::stuck_step() {
  const auto now = mono();
  if ((state_.stuck_check_at && now < *state_.stuck_check_at) || state_.unanswered_users.empty())
    return {};
  state_.stuck_check_at = now + kCheckInterval;
  const std::int64_t t = shared_.now_ms();
  const std::vector<std::string> users(state_.unanswered_users.begin(),
                                       state_.unanswered_users.end());  // sorted
  for (const auto& user : users) {
    auto record = devices_.user(user);
    if (!record) return std::unexpected(record.error());
    const auto* r = *record;
    const bool any = r != nullptr && std::any_of(r->devices.begin(), r->devices.end(),
                                                 [](const auto& d) { return d.unanswered != 0; });
    if (!any) {
      state_.unanswered_users.erase(user);
      continue;
    }
    if (std::none_of(r->devices.begin(), r->devices.end(),
                     [&](const auto& d) { return is_stuck(d, t); }))
      continue;
    auto synced = devices_.sync_devices(user, true);
    if (synced) continue;
    if (synced.error().is(EngineErrorKind::blocked)) {
      state_.unanswered_users.erase(user);
      continue;
    }
    if (synced.error().is(EngineErrorKind::retry_after)) {
      const auto d = std::chrono::duration_cast<util::MonoTime::duration>(synced.error().retry_after);
      state_.stuck_check_at =
          now + std::max<util::MonoTime::duration>(d, std::chrono::duration_cast<util::MonoTime::duration>(kCheckInterval));
      return {};
    }
    return std::unexpected(synced.error());
  }
  return {};
}

void Outbox::overdue_step() {
  const auto now = mono();
  if (state_.overdue_check_at && now < *state_.overdue_check_at) return;
  state_.overdue_check_at = now + kCheckInterval;
  const std::int64_t t = shared_.now_ms();
  std::vector<store::StoredMessage> changed;
  {
    auto db = shared_.db();
    auto done = db->atomically([&](store::Store& st) -> std::expected<void, store::StoreError> {
      auto stmt = st.connection().prepare(
          "SELECT DISTINCT o.message_id FROM outbox o JOIN messages m ON m.id = o.message_id "
          "WHERE m.outgoing = 1 AND m.deleted = 0 AND m.status = ?1 AND "
          "COALESCE(o.since, m.sent_at) < ?2");
      if (!stmt) return std::unexpected(stmt.error());
      stmt->bind(1, std::int64_t{0}).bind(2, t - kOverdueMs);
      std::vector<std::string> ids;
      while (true) {
        auto has = stmt->step();
        if (!has) return std::unexpected(has.error());
        if (!*has) break;
        auto id = stmt->text(0);
        if (!id) return std::unexpected(id.error());
        ids.push_back(std::move(*id));
      }
      for (const auto& id : ids) {
        auto set = st.set_status(id, static_cast<std::uint8_t>(store::MessageStatus::failed));
        if (!set) return std::unexpected(set.error());
        if (*set) changed.push_back(std::move(**set));
      }
      return {};
    });
    if (!done) return;  // tried again after the next interval
  }
  for (const auto& m : changed)
    shared_.emit(events::MessageStatusChanged{m.id, m.peer, m.status});
}

}  // namespace orlind::messenger::outbound
