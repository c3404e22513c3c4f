// Repairs of one-to-one delivery: resending what a peer's devices never confirmed, forcing a
// device sync for devices that stay silent, and failing sends that waited a day.
#include <algorithm>

#include "messenger/base/outgoing_content.h"
#include "messenger/pipelines/outbound/outbox.h"
#include "store/tables.h"
#include "util/expected.h"

namespace orlind::messenger::outbound {

namespace {

constexpr std::int64_t kResendLookbackMs = 2'592'000'000;  // 30 days
constexpr std::uint32_t kResendLimit = 50;
constexpr std::uint32_t kStuckAfterMessages = 2;
constexpr std::int64_t kStuckSilenceMs = 600'000;
constexpr std::int64_t kRekeySpacingMs = 3'600'000;

// Silence is measured from the first unanswered message, because seal_target sets
// unanswered_since_ms only when the count leaves zero. With messages sent at minutes 0 and 9, a
// device is stuck from minute 10; if it was last rekeyed at minute 5, it waits until minute 65.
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
      ORLIND_TRY(s);
      stub = std::move(*s);
    }
    // The later bound wins: a floor from ten days ago narrows the 30-day window, while one from
    // sixty days ago has no effect.
    const std::int64_t since = std::max(now - kResendLookbackMs, floor_ms);
    auto rows = store::messages(st).resendable(peer, since, kResendLimit);
    ORLIND_TRY(rows);
    std::vector<store::StoredMessage> picked;
    // The limit was already applied by the query, so rows dropped here and below are not replaced
    // and fewer than 50 may be queued.
    for (auto& m : *rows)
      if (!m.system && !m.call && m.peer == peer) picked.push_back(std::move(m));
    // Rows enter the outbox in the reverse of the order the query returned them.
    std::reverse(picked.begin(), picked.end());
    for (const auto& m : picked) {
      if (m.attachment && !m.attachment->posted) continue;
      if (!m.buttons.empty()) continue;
      OutboxItem item = message_outbox_item(m, me_.user_id, stub);
      // With this off, prepare_direct adds no own-device target, so a repair for the peer does not
      // send the user's other devices a second copy.
      item.sync_own_devices = false;
      item.urgent = false;
      if (auto r = store::outbox(st).insert(std::nullopt, item, false); !r) return r;
      ++queued;
    }
    // Saved in the same transaction as the new rows, so the resent mark set by resend_undelivered
    // is stored only if the rows are.
    return devices_.save_user(st, peer);
  });
  ORLIND_TRY_MAP(EngineError, done);
  return queued;
}

std::expected<void, EngineError> Outbox::resend_undelivered(const std::string& peer,
                                                            std::int64_t floor_ms) {
  auto record = devices_.user(peer);
  ORLIND_TRY(record);
  if (*record == nullptr) return {};
  devices::UserRecord& r = **record;
  // Each rise of replaced allows one resend: with replaced 3 and resent 2 the messages are queued
  // and resent becomes 3, then further calls do nothing until replaced reaches 4.
  if (r.replaced == 0 || r.resent >= r.replaced) return {};
  // Must be set before queue_resend, which is what writes this record to the store.
  r.resent = r.replaced;
  auto queued = queue_resend(peer, floor_ms);
  ORLIND_TRY(queued);
  return {};
}

std::expected<void, EngineError> Outbox::stuck_step() {
  const auto now = mono();
  if ((state_.stuck_check_at && now < *state_.stuck_check_at) || state_.unanswered_users.empty())
    return {};
  state_.stuck_check_at = now + kCheckInterval;
  const std::int64_t t = shared_.now_ms();
  // A copy, because the loop erases from the set it walks.
  const std::vector<std::string> users(state_.unanswered_users.begin(),
                                       state_.unanswered_users.end());  // sorted
  for (const auto& user : users) {
    auto record = devices_.user(user);
    ORLIND_TRY(record);
    const auto* r = *record;
    const bool any = r != nullptr && std::any_of(r->devices.begin(), r->devices.end(),
                                                 [](const auto& d) { return d.unanswered != 0; });
    // Nothing is waiting on this user any more; the next chat message prepared for them puts them
    // back in the set.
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
      // The wait asked for applies to the whole pass, so the remaining users are left for the next
      // one. It can lengthen the usual interval but not shorten it.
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
      auto ids = store::messages(st).overdue_sending(t - kOverdueMs);
      ORLIND_TRY(ids);
      for (const auto& id : *ids) {
        auto set = store::messages(st).set_status(id, store::MessageStatus::failed);
        ORLIND_TRY(set);
        if (*set) changed.push_back(std::move(**set));
      }
      return {};
    });
    if (!done) return;  // tried again after the next interval
  }
  // Events go out only after the commit and once the store handle is released, so listeners are
  // not told of a failure that was rolled back.
  for (const auto& m : changed)
    shared_.emit(events::MessageStatusChanged{m.id, m.peer, store::status_code(m.status)});
}

}  // namespace orlind::messenger::outbound
