/*
 * Runs the expiry loop: sweep what is due, save the clock, then sleep until the next message is
 * due or `state` is woken. Each pass of a sweep changes the store in one transaction and notes in
 * a `Batch` what has to follow the commit, so folders and events are handled once the store lock
 * is released. Passes repeat until one finds fewer ids than a full batch. `ExpiryState` carries
 * the wake-ups and the time of the last log checkpoint from one round to the next.
 */
#include "messenger/records/expiry/sweep.h"

#include <algorithm>
#include <string>
#include <vector>

#include "messenger/base/event.h"
#include "messenger/base/expiry_state.h"
#include "messenger/base/folders.h"
#include "messenger/base/shared.h"
#include "messenger/base/transfer_progress.h"
#include "proto/chat_rules.h"
#include "store/tables.h"
#include "util/expected.h"

namespace orlind::messenger::expiry {

namespace {

using store::StoreError;

constexpr std::uint8_t kRemovedExpired = 1;

// How long each state of a timer runs here before its message may go, whatever the clocks
// say: a view-once item unopened or a stub its seven days, opened the rest of its window
// (30 s at most), wiped or viewed its day.
constexpr store::HoldLengths kHolds{.unstarted = kUnstartedLifeMs,
                                    .unopened = proto::kViewOnceLifetimeMs,
                                    .opened_at_most = 30'000,
                                    .wiped = 86'400'000};

// Work that one transaction leaves for after its commit. Each pass starts with a new one, so a
// rollback drops the notes of the failed pass with it. `ids` counts the messages looked at,
// `deleted` only the rows removed, and the two differ as soon as a tombstone is made.
struct Batch {
  std::vector<Event> events;
  std::vector<std::string> folders;
  std::vector<std::string> chats;
  std::uint64_t deleted = 0;
  std::size_t ids = 0;
};

MessageView view_of(const store::StoredMessage& m) {
  return MessageView{m.id, m.peer};
}

// The messages that quote `id` show an empty quote marked as expired.
std::expected<void, StoreError> expire_quotes(store::Store& st, const std::string& id,
                                              Batch& batch) {
  auto quoting = store::messages(st).replies_to(id);
  ORLIND_TRY(quoting);
  for (const auto& q : *quoting) {
    auto found = store::messages(st).find(q);
    ORLIND_TRY(found);
    // A quote already marked is passed over, so it is neither rewritten nor announced a second
    // time.
    if (!*found || (*found)->quote_expired) continue;
    store::StoredMessage m = std::move(**found);
    if (m.quote)
      m.quote->text.clear();
    else
      m.quote = store::StoredQuote{};
    m.quote_expired = true;
    if (auto r = store::messages(st).rewrite(m); !r) return r;
    batch.events.push_back(events::MessageUpdated{view_of(m)});
  }
  return {};
}

// Expires one message inside the sweep's transaction. It works on a moved-out copy, so peer, timer
// and variants can still be read after the row is removed. An id without a row counts as done.
std::expected<void, StoreError> expire_one(store::Store& st, TransferProgress& progress,
                                           const std::string& id, std::int64_t now, Batch& batch) {
  auto found = store::messages(st).find(id);
  ORLIND_TRY(found);
  if (!*found) return {};
  store::StoredMessage m = std::move(**found);
  // The row stays as a tombstone here, so this path returns before the quotes are emptied,
  // `deleted` is raised or a removal is announced.
  if (m.view_once == 2 && !m.outgoing) {
    auto tomb = store::messages(st).wipe_to_tombstone(std::move(m), now);
    ORLIND_TRY(tomb);
    progress.clear(id, false);
    batch.folders.push_back(id);
    batch.events.push_back(events::MessageUpdated{view_of(*tomb)});
    return {};
  }
  // Variants marked `shared_blob` are left out because other messages may still refer to the same
  // blob.
  if (m.outgoing && m.view_once == 0 && m.attachment)
    for (const auto& v : m.attachment->variants)
      if (!v.blob_id.empty() && !v.shared_blob)
        if (auto r = store::blob_deletes(st).queue(v.blob_id, id, m.expires_in, 0, now); !r)
          return r;
  ORLIND_TRY(store::messages(st).remove(id));
  if (auto r = store::outbox(st).remove_unsent(id); !r) return r;
  progress.clear(id);
  if (auto r = expire_quotes(st, id, batch); !r) return r;
  batch.folders.push_back(id);
  // One ChatChanged per chat is enough however many of its messages expire in this batch.
  if (std::find(batch.chats.begin(), batch.chats.end(), m.peer) == batch.chats.end())
    batch.chats.push_back(m.peer);
  batch.events.push_back(events::MessageRemoved{id, m.peer, kRemovedExpired});
  ++batch.deleted;
  return {};
}

// The mutex is released before the store is opened, so the two locks are never held together here.
// If the last stamp is at 100 s, a call at 130 s returns and one at 160 s goes on. A stamp later
// than `now`, set by another caller in between, also returns. The stamp is renewed whatever the
// checkpoint answered, so a failed one is not tried again at once.
void checkpoint(Shared& shared, ExpiryState& state) {
  const auto now = shared.clock().monotonic();
  {
    std::lock_guard lock(state.checkpoint_mutex);
    if (state.checkpointed_at &&
        (now < *state.checkpointed_at || now - *state.checkpointed_at < std::chrono::seconds(60)))
      return;
  }
  {
    auto db = shared.db();
    (void)db->checkpoint_log();
  }
  std::lock_guard lock(state.checkpoint_mutex);
  state.checkpointed_at = shared.clock().monotonic();
}

}  // namespace

std::expected<std::uint64_t, StoreError> sweep(Shared& shared, ExpiryState& state) {
  std::uint64_t total = 0;
  for (;;) {
    const std::int64_t now = shared.now_ms();
    const std::int64_t here = shared.server_clock().here_ms();
    Batch batch;
    std::optional<std::filesystem::path> root;
    {
      auto db = shared.db();
      // The stop flag is read again once the store is held, since the wait for it may have been
      // long. This exit skips the checkpoint.
      if (shared.stop.load()) return total;
      root = db->media_root();
      auto done = db->atomically([&](store::Store& st) -> std::expected<void, StoreError> {
        // A timer's run here is measured from when a sweep first sees its state, which a
        // commit that starts one wakes at once.
        ORLIND_TRY(store::messages(st).hold_timers(now, here, kHolds));
        auto ids = store::messages(st).expired_ids(now, now - kUnstartedLifeMs, kSweepBatch,
                                                   kPeerReadTimerMaxS, here);
        ORLIND_TRY(ids);
        batch.ids = ids->size();
        for (const auto& id : *ids)
          if (auto r = expire_one(st, shared.transfer_progress(), id, now, batch); !r) return r;
        // The tombstones just made start their day here now.
        return store::messages(st).hold_timers(now, here, kHolds);
      });
      // An error leaves before the folders and events below, so nothing is announced that was
      // rolled back.
      ORLIND_TRY(done);
    }
    if (root)
      for (const auto& f : batch.folders) (void)remove_message_folder(*root, f);
    for (auto& e : batch.events) shared.emit(std::move(e));
    for (auto& c : batch.chats) shared.emit(events::ChatChanged{std::move(c)});
    total += batch.deleted;
    // The test uses `ids` and not `deleted`: 200 tombstones delete nothing, yet more messages may
    // be due behind them. With 37 ids the sweep ends.
    if (batch.ids < static_cast<std::size_t>(kSweepBatch)) break;
  }
  if (total > 0) checkpoint(shared, state);
  return total;
}

void run_expiry(Shared& shared, ExpiryState& state, std::stop_token stop) {
  using std::chrono::milliseconds;
  std::uint64_t seen = 0;
  bool failing = false;
  const auto closing = [&] { return shared.stop.load() || stop.stop_requested(); };
  while (!closing()) {
    auto swept = sweep(shared, state);
    save_clock(shared, state, false);
    std::int64_t wait_ms = 30'000;
    bool bounded = true;
    // The first of a run of failures is logged; the rest repeat it every second.
    if (!swept && !failing)
      shared.diag().write(util::LogArea::store, util::LogLevel::error,
                          "expiry sweep: " + swept.error().message());
    failing = !swept;
    if (!swept) {
      // Time spent since `before` comes off the second: if 5 ms have passed, the wait is 995 ms.
      const std::int64_t before = shared.now_ms();
      if (closing()) return;
      wait_ms = before + 1000 - shared.now_ms();
    } else {
      // If this query fails or finds nothing due, the wait stays at the full 30 s and is cut short
      // only by a wake-up.
      std::expected<std::optional<std::int64_t>, StoreError> next = std::nullopt;
      {
        auto db = shared.db();
        next = store::messages(*db).next_expiry_wait(
            shared.now_ms(), shared.server_clock().here_ms(), kUnstartedLifeMs, kPeerReadTimerMaxS);
      }
      if (closing()) return;
      if (next && *next)
        wait_ms = **next;
      else
        bounded = false;
    }
    // An overdue message gives a zero or negative wait, which becomes 20 ms so that the loop
    // cannot spin. A wait of 45,000 ms becomes 30,000.
    if (bounded) wait_ms = std::clamp<std::int64_t>(wait_ms < 21 ? 20 : wait_ms, 20, 30'000);
    state.wait(seen, milliseconds(wait_ms));
  }
}

}  // namespace orlind::messenger::expiry
