/*
 * Moves outgoing call signals from the calling side to the engine, first through a queue in memory
 * and then through the stored outbox. `queue_call_signal` validates, appends and notifies;
 * `flush_calls` later empties the queue. Both drop expired entries. The queue's lock and the store
 * handle are never held at the same time.
 */
#include "messenger/features/call_signals.h"

#include "content.pb.h"
#include "frames.pb.h"
#include "messenger/base/outgoing_content.h"
#include "messenger/engine/engine.h"
#include "messenger/pipelines/devices/engine_layer.h"
#include "messenger/pipelines/devices/trust.h"
#include "proto/call_rules.h"
#include "store/tables.h"
#include "util/expected.h"

namespace orlind::messenger {

// The first comparison keeps a `now` earlier than the queueing time from counting as expired. A
// signal queued at 10 s is still fresh at 24.9 s and expired at exactly 25 s.
bool call_signal_expired(const QueuedCallSignal& q, util::MonoTime now) {
  return now > q.queued_at && now - q.queued_at >= kCallSignalLife;
}

namespace {

bool stale(const QueuedCallSignal& q, util::MonoTime now) { return call_signal_expired(q, now); }

}  // namespace

std::expected<void, MessengerError> queue_call_signal(const outbound::SendPort& port,
                                                      CallSignalQueue& queue,
                                                      const std::string& peer,
                                                      v1::CallSignal signal) {
  if (port.closed && port.closed()) return std::unexpected(MessengerError::closed());
  Shared& shared = port.shared;
  const std::string& own = shared.config().user_id;
  // Set before the check so that the check judges the same peer the item is addressed to, whatever
  // the caller left in the field.
  signal.set_peer_user_id(peer);
  if (auto ok = proto::check_outgoing_call_signal(signal, own, shared.bot()); !ok)
    return std::unexpected(MessengerError::invalid(ok.error().message));

  static const devices::AcceptedKeys kNoneAccepted;
  const auto& layer = port.layer;
  {
    auto db = shared.db();
    ORLIND_TRY(devices::check_trust(*db, layer ? layer->accepted : kNoneAccepted, shared.bot(),
                                    peer, own));
  }

  v1::Content body;
  *body.mutable_call_signal() = std::move(signal);
  auto item = outbound::outbox_item(peer, body, false, true);
  const auto now = shared.clock().monotonic();
  {
    auto queued = queue.signals();
    std::erase_if(*queued, [&](const QueuedCallSignal& q) { return stale(q, now); });
    queued->push_back(QueuedCallSignal{now, std::move(item)});
  }
  (void)port.send(commands::CallSignalQueued{});
  return {};
}

std::expected<void, EngineError> flush_calls(Engine& engine, CallSignalQueue& queue) {
  Shared& shared = engine.shared();
  std::deque<QueuedCallSignal> taken;
  // Takes the whole queue in one short lock; signals queued while the store is being written wait
  // for the next flush.
  queue.signals()->swap(taken);
  const auto now = shared.clock().monotonic();
  std::erase_if(taken, [&](const QueuedCallSignal& q) { return stale(q, now); });
  if (taken.empty()) return {};
  {
    auto db = shared.db();
    for (const auto& q : taken)
      ORLIND_TRY_MAP(EngineError, store::outbox(*db).insert(std::nullopt, q.item, false));
  }
  // Reached only when every fresh signal is in the outbox, so the engine finds the rows when it
  // looks.
  engine.set_outbox_due(true);
  return {};
}

}  // namespace orlind::messenger
