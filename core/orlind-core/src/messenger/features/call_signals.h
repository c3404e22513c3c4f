#pragma once
// Outgoing one-to-one call signals: checked and queued for the engine, which hands the
// fresh ones to the outbox on its next connected pass. A signal not handed over within
// 15 seconds is dropped: a late offer or hang-up would only confuse the peer.
#include <chrono>
#include <deque>
#include <expected>
#include <mutex>
#include <string>

#include "messenger/base/engine_error.h"
#include "messenger/base/messenger_error.h"
#include "messenger/base/shared.h"
#include "messenger/pipelines/outbound/send_text.h"
#include "store/outbox_item.h"
#include "util/clock.h"

namespace orlind::v1 {
class CallSignal;
}  // namespace orlind::v1

namespace orlind::messenger {

class Engine;

inline constexpr std::chrono::seconds kCallSignalLife{15};

// An outgoing call signal waiting for the engine, with the moment it was queued (its life
// ends a fixed time later). The item names the recipient, and its `sync_own_devices` asks
// for copies to the account's other devices. The flags say what the signal is: a group
// ring, and anything but a batch of ICE candidates.
struct QueuedCallSignal {
  util::MonoTime queued_at;
  store::OutboxItem item;
  bool ring = false;
  bool non_ice = true;
};

// The signals queued and not yet handed to the outbox. The messenger owns one for its life
// and hands it to the callers that queue and to the engine's step that flushes.
class CallSignalQueue {
 public:
  Guarded<std::deque<QueuedCallSignal>> signals() { return {mutex_, signals_}; }

 private:
  std::mutex mutex_;
  std::deque<QueuedCallSignal> signals_;
};

// Whether the signal's life is over at `now`: its deadline is at or before it.
bool call_signal_expired(const QueuedCallSignal& q, util::MonoTime now);

// Checks the signal (call id, peer, callback time, call card, the peer's trust), queues its
// content for the peer in `queue` and tells the engine through `port`. Nothing is queued
// on a failure.
std::expected<void, MessengerError> queue_call_signal(const outbound::SendPort& port,
                                                      CallSignalQueue& queue,
                                                      const std::string& peer,
                                                      v1::CallSignal signal);

// The engine's step: drops the signals of `queue` older than their life and queues the rest
// in the outbox, urgent.
std::expected<void, EngineError> flush_calls(Engine& engine, CallSignalQueue& queue);

}  // namespace orlind::messenger
