#pragma once
// Outgoing one-to-one call signals: checked and queued for the engine, which hands the
// fresh ones to the outbox on its next connected pass. A signal not handed over within
// 15 seconds is dropped: a late offer or hang-up would only confuse the peer.
#include <chrono>
#include <expected>
#include <string>

#include "messenger/engine_error.h"
#include "messenger/messenger_error.h"
#include "messenger/outbound/send_text.h"
#include "util/clock.h"

namespace orlind::v1 {
class CallSignal;
}  // namespace orlind::v1

namespace orlind::messenger {

class Engine;

inline constexpr std::chrono::seconds kCallSignalLife{15};

struct QueuedCallSignal;

// Whether the signal's life is over at `now`: its deadline is at or before it.
bool call_signal_expired(const QueuedCallSignal& q, util::MonoTime now);

// Checks the signal (call id, peer, callback time, call card, the peer's trust), queues its
// content for the peer and tells the engine through `port`. Nothing is queued on a failure.
std::expected<void, MessengerError> queue_call_signal(const outbound::SendPort& port,
                                                      const std::string& peer,
                                                      v1::CallSignal signal);

// The engine's step: drops the signals older than their life and queues the rest in the
// outbox, urgent.
std::expected<void, EngineError> flush_calls(Engine& engine);

}  // namespace orlind::messenger
